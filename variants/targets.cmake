# The 24 style modules, one per row of variants/configurations.tsv.
#
# From the table and the texts of variants/texts/ this file generates, at configure time:
#   generated/variants/configuration_table.inc   the rows and localized tables, compiled into zt_variants
#   generated/variants/<name>/module_resources.cpp  the module's resource block (registry scripts, type
#                                                   library description, string 100, version information)
#   generated/variants/<name>/data/<name>_Title.xml and <name>_Credits.xml  the module's text styles, from
#                                                   its series' template and its pace's row of
#                                                   variants/text_styles.tsv
# and makes one shared module per row, <internal name>.so in <build>/styles, with its data folder beside it
# holding the text styles, the files of variants/text_styles/orvo<series>/ and the key of scrambled data
# files (support/data/scramble.key), which the loader looks for beside each data file.

set(ZT_VARIANTS_DIR ${CMAKE_SOURCE_DIR}/variants)
set(ZT_RESOURCES_DIR ${CMAKE_SOURCE_DIR}/resources)
set(ZT_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(ZT_STYLES_DIR ${CMAKE_BINARY_DIR}/styles)
set(ZT_SCRAMBLE_KEY ${CMAKE_SOURCE_DIR}/support/data/scramble.key)

# The locales of every name and description table, in table order, and the file of each.
set(ZT_STYLE_LOCALES
    0406-da 0407-de 0409-en 0c0a-es 040b-fi 040c-fr 0410-it 0411-ja 0412-ko 0413-nl 0414-no 0816-pt
    0416-pt-br 0419-ru 041d-sv 0804-zh-cn 0404-zh-tw)
set(ZT_PACES VSlow Slow MSlow MFast Fast VFast)

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${ZT_VARIANTS_DIR}/configurations.tsv ${ZT_RESOURCES_DIR}/class.rgs ${ZT_RESOURCES_DIR}/typelib.txt
    ${ZT_RESOURCES_DIR}/version.txt ${ZT_RESOURCES_DIR}/module_resources.cpp.in)

# A C++ string literal of text (UTF-8 kept as it is).
function(zt_cxx_literal text out)
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# Reads the "key = value" lines of a locale's text file into variables <prefix>_<key>.
function(zt_read_texts file prefix)
    file(STRINGS ${file} lines ENCODING UTF-8)
    foreach(line IN LISTS lines)
        if(line MATCHES "^#" OR line STREQUAL "")
            continue()
        endif()
        if(NOT line MATCHES "^([A-Za-z0-9.]+) = (.*)$")
            message(FATAL_ERROR "${file}: cannot read \"${line}\"")
        endif()
        set(${prefix}_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}" PARENT_SCOPE)
    endforeach()
endfunction()

# The timing of each pace's title and credits: zt_textstyle_<pace>_<kind> = total;dissolve;fade-in;
# fade-out;font height.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZT_VARIANTS_DIR}/text_styles.tsv)
file(STRINGS ${ZT_VARIANTS_DIR}/text_styles.tsv text_style_lines ENCODING UTF-8)
foreach(line IN LISTS text_style_lines)
    if(line MATCHES "^#" OR line STREQUAL "")
        continue()
    endif()
    string(REPLACE "\t" ";" fields "${line}")
    list(LENGTH fields count)
    list(GET fields 0 pace)
    list(GET fields 1 kind)
    if(NOT count EQUAL 7 OR NOT pace IN_LIST ZT_PACES OR NOT kind MATCHES "^(Title|Credits)$")
        message(FATAL_ERROR "text_styles.tsv: cannot read \"${line}\"")
    endif()
    list(SUBLIST fields 2 5 zt_textstyle_${pace}_${kind})
endforeach()
foreach(pace IN LISTS ZT_PACES)
    foreach(kind Title Credits)
        if(NOT DEFINED zt_textstyle_${pace}_${kind})
            message(FATAL_ERROR "text_styles.tsv: no ${kind} row for ${pace}")
        endif()
    endforeach()
endforeach()
foreach(series 1 2 3 4)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZT_VARIANTS_DIR}/text_styles/orvo${series}.xml.in)
endforeach()

foreach(locale IN LISTS ZT_STYLE_LOCALES)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZT_VARIANTS_DIR}/texts/${locale}.txt)
    string(REPLACE "-" "_" prefix "zt_text_${locale}")
    zt_read_texts(${ZT_VARIANTS_DIR}/texts/${locale}.txt ${prefix})
endforeach()

file(STRINGS ${ZT_VARIANTS_DIR}/configurations.tsv table_lines ENCODING UTF-8)
set(table_inc "// Generated from variants/configurations.tsv and variants/texts/ by variants/targets.cmake.\n")
set(rows_inc "")
set(ZT_STYLE_MODULES)
set(index 0)
foreach(line IN LISTS table_lines)
    if(line MATCHES "^#" OR line STREQUAL "")
        continue()
    endif()
    string(REPLACE "\t" ";" fields "${line}")
    list(LENGTH fields count)
    if(NOT count EQUAL 9)
        message(FATAL_ERROR "configurations.tsv: a row needs 9 fields: \"${line}\"")
    endif()
    list(GET fields 0 series)
    list(GET fields 1 pace)
    list(GET fields 2 name)
    list(GET fields 3 style_class)
    list(GET fields 4 text_class)
    list(GET fields 5 style_clsid)
    list(GET fields 6 text_clsid)
    list(GET fields 7 libid)
    list(GET fields 8 text_script)
    if(NOT pace IN_LIST ZT_PACES)
        message(FATAL_ERROR "configurations.tsv: unknown pace \"${pace}\"")
    endif()

    # The two locale tables of the row.
    foreach(kind name description)
        string(APPEND table_inc "constinit const LocaleText k${kind}_${name}[] = {\n")
        foreach(locale IN LISTS ZT_STYLE_LOCALES)
            string(REPLACE "-" "_" prefix "zt_text_${locale}")
            string(SUBSTRING ${locale} 0 4 lcid)
            if(kind STREQUAL "name")
                string(REPLACE "{n}" "${series}" text "${${prefix}_name.${pace}}")
            else()
                set(text "${${prefix}_description.${pace}}")
                if(DEFINED ${prefix}_emphasis.${series})
                    string(APPEND text "  ${${prefix}_emphasis.${series}}")
                endif()
            endif()
            if(text STREQUAL "")
                message(FATAL_ERROR "variants/texts/${locale}.txt: no ${kind} for ${name}")
            endif()
            zt_cxx_literal("${text}" literal)
            string(APPEND table_inc "    {0x${lcid}, ${literal}},\n")
        endforeach()
        string(APPEND table_inc "    {0, nullptr},\n};\n")
    endforeach()
    string(APPEND rows_inc "    {${series}, Pace::${pace}, \"${name}\", \"${style_class}\", \"${text_class}\",\n"
        "     MakeGuid(\"${style_clsid}\"), MakeGuid(\"${text_clsid}\"), MakeGuid(\"${libid}\"), ${text_script},\n"
        "     kname_${name}, kdescription_${name}},\n")

    # The module's resource block.
    set(module_gen ${ZT_GENERATED_DIR}/variants/${name})
    set(INTERNAL_NAME ${name})
    string(TOUPPER ${name} upper_name)
    set(TYPELIB_NAME ${upper_name}Lib)
    set(LIBID ${libid})
    set(STYLE_CLASS ${style_class})
    set(STYLE_CLSID ${style_clsid})
    set(TEXT_CLASS ${text_class})
    set(TEXT_CLSID ${text_clsid})
    file(READ ${ZT_RESOURCES_DIR}/class.rgs class_script)
    set(CLASS_NAME ${style_class})
    set(CLSID ${style_clsid})
    set(CATEGORY "{390f9e99-171d-4a3b-a185-a0e495ba86d0}")
    string(CONFIGURE "${class_script}" style_script @ONLY)
    set(CLASS_NAME ${text_class})
    set(CLSID ${text_clsid})
    set(CATEGORY "{fd8abb6d-b549-4a66-94a9-3c360cd70490}")
    string(CONFIGURE "${class_script}" text_script_text @ONLY)
    file(READ ${ZT_RESOURCES_DIR}/typelib.txt typelib_text)
    string(CONFIGURE "${typelib_text}" typelib_text @ONLY)
    file(READ ${ZT_RESOURCES_DIR}/version.txt version_text)
    string(CONFIGURE "${version_text}" version_text @ONLY)
    set(block "ZTRSRC 1\n")
    foreach(resource "REGISTRY;101;style_script" "REGISTRY;${text_script};text_script_text"
            "TYPELIB;1;typelib_text" "STRING;100;name" "VERSION;1;version_text")
        list(GET resource 0 type)
        list(GET resource 1 id)
        list(GET resource 2 var)
        string(LENGTH "${${var}}" size)
        string(APPEND block "${type} ${id} ${size}\n${${var}}\n")
    endforeach()
    set(RESOURCE_BLOCK "${block}")
    configure_file(${ZT_RESOURCES_DIR}/module_resources.cpp.in ${module_gen}/module_resources.cpp @ONLY)

    add_library(${name} MODULE ${ZT_VARIANTS_DIR}/modules/module_main.cpp ${module_gen}/module_resources.cpp)
    target_link_libraries(${name} PRIVATE zt_variants)
    target_compile_definitions(${name} PRIVATE
        ZT_CONFIGURATION_INDEX=${index} ZT_SERIES=${series} ZT_PACE_CLASS=style::OrvoX_${pace}
        ZT_STYLE_CLASS=${style_class} ZT_TEXT_CLASS=${text_class})
    set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${ZT_STYLES_DIR})
    # Only the four entry points leave the module.
    target_link_options(${name} PRIVATE
        -Wl,--version-script=${ZT_VARIANTS_DIR}/modules/exports.map -Wl,--no-undefined)
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${ZT_VARIANTS_DIR}/modules/exports.map)
    # The module's data folder: its title and credits styles, and the files its series' styles name.
    file(READ ${ZT_VARIANTS_DIR}/text_styles/orvo${series}.xml.in text_style_template)
    set(data_sources)
    set(data_outputs)
    foreach(kind Title Credits)
        set(KIND ${kind})
        list(GET zt_textstyle_${pace}_${kind} 0 TOTAL)
        list(GET zt_textstyle_${pace}_${kind} 1 DISSOLVE)
        list(GET zt_textstyle_${pace}_${kind} 2 FADE_IN)
        list(GET zt_textstyle_${pace}_${kind} 3 FADE_OUT)
        list(GET zt_textstyle_${pace}_${kind} 4 FONT_HEIGHT)
        file(CONFIGURE OUTPUT ${module_gen}/data/${name}_${kind}.xml CONTENT "${text_style_template}" @ONLY)
        list(APPEND data_sources ${module_gen}/data/${name}_${kind}.xml)
        list(APPEND data_outputs ${ZT_STYLES_DIR}/${name}/${name}_${kind}.xml)
    endforeach()
    file(GLOB series_files CONFIGURE_DEPENDS ${ZT_VARIANTS_DIR}/text_styles/orvo${series}/*)
    # A data file that is scrambled is read only with the key beside it.
    foreach(file IN LISTS series_files ZT_SCRAMBLE_KEY)
        get_filename_component(file_name ${file} NAME)
        list(APPEND data_sources ${file})
        list(APPEND data_outputs ${ZT_STYLES_DIR}/${name}/${file_name})
    endforeach()
    add_custom_command(OUTPUT ${data_outputs}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${ZT_STYLES_DIR}/${name}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${data_sources} ${ZT_STYLES_DIR}/${name}/
        DEPENDS ${data_sources}
        COMMENT "Data folder of ${name}")
    add_custom_target(${name}_data DEPENDS ${data_outputs})
    add_dependencies(${name} ${name}_data)
    list(APPEND ZT_STYLE_MODULES ${name})
    math(EXPR index "${index} + 1")
endforeach()
if(NOT index EQUAL 24)
    message(FATAL_ERROR "configurations.tsv: expected 24 configurations, found ${index}")
endif()

string(APPEND table_inc "\nconstinit const Configuration kConfigurations[kConfigurationCount] = {\n${rows_inc}};\n")
file(CONFIGURE OUTPUT ${ZT_GENERATED_DIR}/variants/configuration_table.inc CONTENT "${table_inc}" @ONLY)
target_include_directories(zt_variants PUBLIC ${ZT_GENERATED_DIR})

add_custom_target(zt_style_modules DEPENDS ${ZT_STYLE_MODULES})

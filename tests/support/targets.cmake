# The scramble tool: scrambling the plain fixture and scrambling the result again gives the fixture back,
# and the scrambled form differs from it.
add_test(NAME ZeltoScramble.RoundTrip
         COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:zelto-scramble>
                 -DKEY=${CMAKE_SOURCE_DIR}/support/data/scramble.key
                 -DINPUT=${CMAKE_CURRENT_SOURCE_DIR}/data/support/style.xml
                 -DWORK=${CMAKE_CURRENT_BINARY_DIR}/zelto-scramble
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/support/scramble_round_trip.cmake)

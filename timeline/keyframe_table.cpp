/*
 * Builds a table's typed, named columns and turns each row's values into a KeyframeRow whose
 * per-type arrays fill in column order. Values are taken left to right, one for each column of an
 * l, f, d, s or S type; any other letter takes none. Every error throws std::invalid_argument
 * before the row is appended, so a failed call leaves the table unchanged.
 */
#include "timeline/keyframe_table.h"

#include <stdexcept>

#include "timeline/ansi_text.h"

KeyframeTable::KeyframeTable(std::initializer_list<KeyframeColumn> columns) {
    for (const KeyframeColumn& c : columns) {
        // Entries after the first null name are ignored even when named:
        // {{"a",'l'},{nullptr,'f'},{"b",'d'}} gives one column.
        if (c.name == nullptr) {
            break;
        }
        types.push_back(c.type);
        names.emplace_back(c.name);
    }
}

KeyframeTable::KeyframeTable(char type, std::initializer_list<const char*> columnNames) {
    for (const char* name : columnNames) {
        if (name == nullptr) {
            break;
        }
        types.push_back(type);
        names.emplace_back(name);
    }
}

void KeyframeTable::AddRowValues(float time, bool interpolate, const std::vector<KeyframeValue>& values) {
    KeyframeRow row;
    row.time = time;
    row.interpolate = interpolate;
    size_t next = 0;
    // Hands out the next value and advances; three 'l' columns with two values throw at the third
    // column, naming it.
    auto take = [&](size_t column) -> const KeyframeValue& {
        if (next >= values.size()) {
            throw std::invalid_argument("keyframe row lacks a value for column \"" + names[column] + "\"");
        }
        return values[next++];
    };
    // Only builds the exception; each case throws it.
    auto mismatch = [&](size_t column) {
        return std::invalid_argument("keyframe row value for column \"" + names[column] + "\" is not a '" +
                                     std::string(1, types[column]) + "' value");
    };
    for (size_t c = 0; c < types.size(); ++c) {
        switch (types[c]) {
        case 'l':
            // std::get_if needs the exact alternative, so a double such as 1.0 given for an 'f'
            // column throws instead of converting.
            if (const LONG* v = std::get_if<LONG>(&take(c))) {
                row.longs.push_back(*v);
            } else {
                throw mismatch(c);
            }
            break;
        case 'f':
            if (const float* v = std::get_if<float>(&take(c))) {
                row.floats.push_back(*v);
            } else {
                throw mismatch(c);
            }
            break;
        case 'd':
            if (const double* v = std::get_if<double>(&take(c))) {
                row.doubles.push_back(*v);
            } else {
                throw mismatch(c);
            }
            break;
        case 's':
            if (const char* const* v = std::get_if<const char*>(&take(c))) {
                // Both 's' and 'S' feed the same strings array, so the k-th text column of either
                // letter reads strings[k].
                row.strings.push_back(destl::AnsiToBStr(*v));
            } else {
                throw mismatch(c);
            }
            break;
        case 'S':
            if (const wchar_t* const* v = std::get_if<const wchar_t*>(&take(c))) {
                row.strings.push_back(BStr(*v));
            } else {
                throw mismatch(c);
            }
            break;
        default:
            break; // a column that holds nothing takes no value
        }
    }
    // Checked after all columns, so surplus values throw even when every column matched.
    if (next != values.size()) {
        throw std::invalid_argument("keyframe row has more values than the table has columns");
    }
    rows.push_back(std::move(row));
}

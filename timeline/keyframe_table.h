// Animated effect parameters: named, typed columns whose values change row by row over an effect's span.
#pragma once

#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

#include "platform/com/bstr.h"

// One keyframe: a value for every typed column, reached by a jump or by interpolation from the row
// before. The k-th column of a type reads the k-th entry of that type's array.
struct KeyframeRow {
    float time = 0.0f; // seconds or a fraction of the span, as the table says
    bool interpolate = false;
    std::vector<LONG> longs;
    std::vector<float> floats;
    std::vector<double> doubles;
    std::vector<BStr> strings; // the 's' and 'S' columns together
};

// One value handed to a row: a long for 'l', a float for 'f', a double for 'd', narrow text in the
// process code page for 's', wide text for 'S' (null text gives a null string value).
using KeyframeValue = std::variant<LONG, float, double, const char*, const wchar_t*>;

struct KeyframeColumn {
    const char* name;
    char type;
};

class KeyframeTable {
public:
    // One column per pair, in order; a null name ends the list.
    KeyframeTable(std::initializer_list<KeyframeColumn> columns = {});
    // One column of the type per name; a null name ends the list.
    KeyframeTable(char type, std::initializer_list<const char*> columnNames);

    // Append a row reached by a jump (AddRow) or by interpolation (AddInterpolatedRow). The values
    // follow in column order, one for each column of the letters l, f, d, s and S and none for a column
    // of any other letter. Throws std::invalid_argument, adding nothing, when the count or a type does
    // not fit the columns.
    template <class... V> void AddRow(float time, const V&... values) {
        AddRowValues(time, false, {KeyframeValue(values)...});
    }
    template <class... V> void AddInterpolatedRow(float time, const V&... values) {
        AddRowValues(time, true, {KeyframeValue(values)...});
    }
    // The same from a list, for builders whose values come from data.
    void AddRowValues(float time, bool interpolate, const std::vector<KeyframeValue>& values);

    std::vector<char> types;
    std::vector<std::string> names;
    std::vector<KeyframeRow> rows;
    // false: row times are fractions of the effect's span; true: seconds from its start.
    bool inSeconds = false;
};

/*
 * Turns stored SQLite values into C++ types by column name or position, and reports what does not
 * fit as a RowDecodingError naming the column. Row::get deals with NULL and absent columns first,
 * then hands the value to the decode specialization for the requested type. The int and bool forms
 * build on the 64-bit one and so inherit its acceptance of whole REALs.
 */
#include "Support/Database/Row.hpp"

#include <cmath>
#include <limits>

namespace quillbox {

std::string_view kindName(DatabaseValue::Kind kind) {
    switch (kind) {
        case DatabaseValue::Kind::null: return "NULL";
        case DatabaseValue::Kind::integer: return "INTEGER";
        case DatabaseValue::Kind::real: return "REAL";
        case DatabaseValue::Kind::text: return "TEXT";
        case DatabaseValue::Kind::blob: return "BLOB";
    }
    return "?";
}

RowColumns::RowColumns(std::vector<std::string> names) : names_(std::move(names)) {}

std::optional<std::size_t> RowColumns::indexOf(std::string_view name) const {
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == name) return i;
    }
    return std::nullopt;
}

// Names and values are matched by index alone and their counts are not compared here, so the
// caller must pass one value per column, in column order.
Row::Row(std::shared_ptr<const RowColumns> columns, std::vector<DatabaseValue> values)
    : columns_(std::move(columns)), values_(std::move(values)) {}

const DatabaseValue& Row::value(std::string_view column) const {
    auto index = columns_->indexOf(column);
    if (!index) throw RowDecodingError(std::string(column), "is missing from the row");
    return values_[*index];
}

// Equal value vectors have equal lengths, so the loop can index both rows. Names are compared by
// content, so rows from different statements can be equal. Two NULLs match here, unlike in SQL.
bool Row::operator==(const Row& other) const {
    if (values_ != other.values_) return false;
    for (std::size_t i = 0; i < values_.size(); ++i) {
        if (columnName(i) != other.columnName(i)) return false;
    }
    return true;
}

namespace {

// Being noreturn lets the decoders below call this in a branch that returns nothing.
[[noreturn]] void wrongKind(const DatabaseValue& value, std::string_view column, std::string_view expected) {
    throw RowDecodingError(std::string(column),
                           "holds " + std::string(kindName(value.kind())) + " where " + std::string(expected) +
                               " is expected");
}

}  // namespace

template <>
std::int64_t Row::decode<std::int64_t>(const DatabaseValue& value, std::string_view column) {
    switch (value.kind()) {
        case DatabaseValue::Kind::integer: return value.integer();
        case DatabaseValue::Kind::real: {
            // A whole number stored as REAL converts; anything else does not.
            double real = value.real();
            // The upper bound is exclusive because 2^63 is a double but the largest int64 is not.
            // NaN fails the trunc comparison, infinities fail the range: 3.0 gives 3, 3.5 throws.
            if (std::trunc(real) == real && real >= -9223372036854775808.0 && real < 9223372036854775808.0) {
                return static_cast<std::int64_t>(real);
            }
            throw RowDecodingError(std::string(column), "holds a REAL that is not a 64-bit whole number");
        }
        default: wrongKind(value, column, "INTEGER");
    }
}

template <>
int Row::decode<int>(const DatabaseValue& value, std::string_view column) {
    std::int64_t wide = decode<std::int64_t>(value, column);
    if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) {
        throw RowDecodingError(std::string(column), "holds an INTEGER out of range");
    }
    return static_cast<int>(wide);
}

template <>
bool Row::decode<bool>(const DatabaseValue& value, std::string_view column) {
    // REAL 2.0 is therefore true, while 0.5 throws instead of counting as nonzero.
    return decode<std::int64_t>(value, column) != 0;
}

template <>
double Row::decode<double>(const DatabaseValue& value, std::string_view column) {
    switch (value.kind()) {
        case DatabaseValue::Kind::real: return value.real();
        // Above 2^53 this can round: 9007199254740993 becomes 9007199254740992.
        case DatabaseValue::Kind::integer: return static_cast<double>(value.integer());
        default: wrongKind(value, column, "REAL");
    }
}

template <>
std::string Row::decode<std::string>(const DatabaseValue& value, std::string_view column) {
    // Numbers are not formatted as text: INTEGER 5 throws rather than giving "5".
    if (value.kind() != DatabaseValue::Kind::text) wrongKind(value, column, "TEXT");
    return value.text();
}

template <>
DatabaseBlob Row::decode<DatabaseBlob>(const DatabaseValue& value, std::string_view column) {
    if (value.kind() != DatabaseValue::Kind::blob) wrongKind(value, column, "BLOB");
    return value.blob();
}

}  // namespace quillbox

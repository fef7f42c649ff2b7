#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Support/Database/DatabaseError.hpp"
#include "Support/Database/DatabaseValue.hpp"

namespace quillbox {

// The column names of one statement's rows, shared by all rows it produced.
class RowColumns {
public:
    explicit RowColumns(std::vector<std::string> names);
    std::size_t size() const { return names_.size(); }
    const std::string& name(std::size_t index) const { return names_[index]; }
    // The index of the first column of that name (exact match), if any.
    std::optional<std::size_t> indexOf(std::string_view name) const;

private:
    std::vector<std::string> names_;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// One fetched row: its values copied out of the statement, read by column
// name. get<T>(column) converts the value:
//   std::int64_t, int  INTEGER (or a REAL holding a whole number in range)
//   bool               INTEGER: 0 is false, any other value true
//   double             REAL or INTEGER
//   std::string        TEXT
//   DatabaseBlob       BLOB
// get<std::optional<T>> gives none for NULL or a column the row lacks; get<T>
// throws RowDecodingError naming the column for a missing column, NULL, a
// value of the wrong kind or out of range.
class Row {
public:
    Row(std::shared_ptr<const RowColumns> columns, std::vector<DatabaseValue> values);

    std::size_t size() const { return values_.size(); }
    const std::string& columnName(std::size_t index) const { return columns_->name(index); }
    const DatabaseValue& value(std::size_t index) const { return values_[index]; }
    bool hasColumn(std::string_view column) const { return columns_->indexOf(column).has_value(); }
    // The value of the column; throws RowDecodingError when the row lacks it.
    const DatabaseValue& value(std::string_view column) const;

    template <class T>
    T get(std::string_view column) const {
        if constexpr (IsOptional<T>::value) {
            auto index = columns_->indexOf(column);
            if (!index || values_[*index].isNull()) return std::nullopt;
            return decode<typename T::value_type>(values_[*index], column);
        } else {
            const DatabaseValue& stored = value(column);
            if (stored.isNull()) throw RowDecodingError(std::string(column), "is NULL");
            return decode<T>(stored, column);
        }
    }

    // The same conversions by position (0-based).
    template <class T>
    T get(std::size_t index) const {
        if constexpr (IsOptional<T>::value) {
            if (values_[index].isNull()) return std::nullopt;
            return decode<typename T::value_type>(values_[index], columnName(index));
        } else {
            if (values_[index].isNull()) throw RowDecodingError(columnName(index), "is NULL");
            return decode<T>(values_[index], columnName(index));
        }
    }

    bool operator==(const Row& other) const;

private:
    template <class T>
    static T decode(const DatabaseValue& value, std::string_view column);

    std::shared_ptr<const RowColumns> columns_;
    std::vector<DatabaseValue> values_;
};

template <>
std::int64_t Row::decode<std::int64_t>(const DatabaseValue& value, std::string_view column);
template <>
int Row::decode<int>(const DatabaseValue& value, std::string_view column);
template <>
bool Row::decode<bool>(const DatabaseValue& value, std::string_view column);
template <>
double Row::decode<double>(const DatabaseValue& value, std::string_view column);
template <>
std::string Row::decode<std::string>(const DatabaseValue& value, std::string_view column);
template <>
DatabaseBlob Row::decode<DatabaseBlob>(const DatabaseValue& value, std::string_view column);

}  // namespace quillbox

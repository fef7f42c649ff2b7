#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace quillbox {

// Bytes stored as a BLOB.
struct DatabaseBlob {
    std::vector<std::uint8_t> bytes;
    bool operator==(const DatabaseBlob&) const = default;
};

// Enumerations stored as their raw strings: any type for which the free
// function rawValue(value) gives a text can be bound directly.
template <class T>
concept RawValueRepresentable = std::is_enum_v<T> && requires(const T& value) {
    { rawValue(value) } -> std::convertible_to<std::string_view>;
};

// One SQLite value: NULL, INTEGER, REAL, TEXT or BLOB. Used for statement
// arguments and for the values of fetched rows.
class DatabaseValue {
public:
    enum class Kind { null, integer, real, text, blob };
    using Storage = std::variant<std::monostate, std::int64_t, double, std::string, DatabaseBlob>;

    DatabaseValue() = default;
    DatabaseValue(std::nullptr_t) {}
    DatabaseValue(std::nullopt_t) {}
    // Flags are stored as 1 or 0.
    DatabaseValue(bool value) : storage_(std::int64_t{value ? 1 : 0}) {}
    template <std::integral I>
        requires(!std::same_as<I, bool>)
    DatabaseValue(I value) : storage_(static_cast<std::int64_t>(value)) {
        static_assert(sizeof(I) < sizeof(std::int64_t) || std::is_signed_v<I>,
                      "unsigned 64-bit values do not fit an SQLite integer");
    }
    // A float is widened to 64 bits. SQLite stores a NaN as NULL.
    DatabaseValue(double value) : storage_(value) {}
    DatabaseValue(float value) : storage_(static_cast<double>(value)) {}
    DatabaseValue(std::string value) : storage_(std::move(value)) {}
    DatabaseValue(std::string_view value) : storage_(std::string(value)) {}
    DatabaseValue(const char* value) : storage_(std::string(value)) {}
    DatabaseValue(DatabaseBlob value) : storage_(std::move(value)) {}
    template <RawValueRepresentable E>
    DatabaseValue(E value) : storage_(std::string(rawValue(value))) {}
    // An absent optional is NULL.
    template <class T>
        requires std::constructible_from<DatabaseValue, const T&>
    DatabaseValue(const std::optional<T>& value) {
        if (value) *this = DatabaseValue(*value);
    }

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isNull() const { return kind() == Kind::null; }
    const Storage& storage() const { return storage_; }

    // The stored alternative; undefined unless kind() matches.
    std::int64_t integer() const { return std::get<std::int64_t>(storage_); }
    double real() const { return std::get<double>(storage_); }
    const std::string& text() const { return std::get<std::string>(storage_); }
    const DatabaseBlob& blob() const { return std::get<DatabaseBlob>(storage_); }

    bool operator==(const DatabaseValue&) const = default;

private:
    Storage storage_;
};

// "NULL", "INTEGER", "REAL", "TEXT" or "BLOB".
std::string_view kindName(DatabaseValue::Kind kind);

// The positional arguments of one statement, bound to ?1, ?2, ... in order.
using StatementArguments = std::vector<DatabaseValue>;

}  // namespace quillbox

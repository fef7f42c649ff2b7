#pragma once

// What the objects we serve over QDBusVirtualObject share: the marshalling
// of plain structures and the answers to the standard calls.

#include <tuple>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariantMap>

namespace quillbox {

// A D-Bus structure of the fields, in order (std::tie of the members).
template <class... Fields>
QDBusArgument& writeStructure(QDBusArgument& argument, const std::tuple<Fields&...>& fields) {
    argument.beginStructure();
    std::apply([&](const auto&... field) { ((argument << field), ...); }, fields);
    argument.endStructure();
    return argument;
}

template <class... Fields>
const QDBusArgument& readStructure(const QDBusArgument& argument, const std::tuple<Fields&...>& fields) {
    argument.beginStructure();
    std::apply([&](auto&... field) { ((argument >> field), ...); }, fields);
    argument.endStructure();
    return argument;
}

// Answers a call of org.freedesktop.DBus.Properties on an object whose one
// interface has the properties `all`, read-only: Get and GetAll.
inline void answerProperties(const QDBusMessage& call, const QDBusConnection& connection, const QVariantMap& all) {
    const QVariantList arguments = call.arguments();
    if (call.member() == "GetAll" && call.signature() == "s") {
        connection.send(call.createReply(QVariant::fromValue(all)));
    } else if (call.member() == "Get" && call.signature() == "ss" && all.contains(arguments[1].toString())) {
        connection.send(call.createReply(QVariant::fromValue(QDBusVariant(all.value(arguments[1].toString())))));
    } else {
        connection.send(call.createErrorReply(QDBusError::InvalidArgs,
                                              QStringLiteral("%1 of no such property").arg(call.member())));
    }
}

// The answer to a call the object has no method for.
inline QDBusMessage unknownMethod(const QDBusMessage& call) {
    return call.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("no method %1 with arguments (%2)")
                                                                .arg(call.member(), call.signature()));
}

}  // namespace quillbox

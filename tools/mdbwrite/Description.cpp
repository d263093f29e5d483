/*
 * Turns a JSON description into calls on a jetwriter Database. writeDescription checks the
 * top-level settings, opens the database and hands each table to addTable, which parses the
 * columns first because their types decide how parseValue reads each cell. The place in the JSON,
 * such as tables[0].rows[3][2], is built up on the way down and passed as `where`, so that fail
 * can name it. Errors travel as exceptions: whatever is thrown while tables are added makes
 * writeDescription discard the database before passing it on.
 */
#include "tools/mdbwrite/Description.h"

#include "tools/jetwriter/JetWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <map>
#include <optional>

namespace mdbwrite {

using namespace jetwriter;

namespace {

[[noreturn]] void fail(const QString &where, const QString &problem)
{
    throw DescriptionError((where + ": " + problem).toStdString());
}

// Built on the first call and returned by reference, so find() and end() from separate calls
// belong to the same map. Lookups are case-sensitive: "Text" is not found.
const std::map<QString, Type> &typeNames()
{
    static const std::map<QString, Type> names = {
        {"boolean", Type::Boolean}, {"byte", Type::Byte},         {"integer", Type::Integer},
        {"long", Type::Long},       {"autoincrement", Type::AutoLong},
        {"single", Type::Single},   {"double", Type::Double},     {"currency", Type::Currency},
        {"datetime", Type::DateTime}, {"text", Type::Text},       {"memo", Type::Memo},
        {"ole", Type::Ole},         {"binary", Type::Binary},     {"bigint", Type::BigInt},
        {"datetime-extended", Type::DateTimeExtended}, {"attachment", Type::Attachment},
        {"multivalue", Type::MultiValue}};
    return names;
}

} // namespace

const QMap<QString, jetwriter::Encryption> &encryptionNames()
{
    using jetwriter::Encryption;
    static const QMap<QString, Encryption> names = {
        {"none", Encryption::None},     {"jet-rc4", Encryption::JetRc4},       {"rc4-cryptoapi", Encryption::Rc4CryptoApi},
        {"rc4-cryptoapi-40", Encryption::Rc4CryptoApi40}, {"standard", Encryption::Standard},
        {"agile", Encryption::Agile},   {"agile-aes128", Encryption::AgileAes128Sha1}};
    return names;
}

namespace {

const std::map<QString, Format> &formatNames()
{
    static const std::map<QString, Format> names = {{"jet4", Format::Jet4},   {"ace12", Format::Ace12},
                                                    {"ace14", Format::Ace14}, {"ace15", Format::Ace15},
                                                    {"ace16", Format::Ace16}, {"ace17", Format::Ace17}};
    return names;
}

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" or with a "T" between, and up to seven places of the
// second; years 1 to 9999.
ExtendedDateTime parseExtendedDate(const QString &where, const QString &text)
{
    // The groups for the time and the fraction are optional; unmatched ones come back empty and
    // toInt() makes them 0, so a bare date means midnight.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})(?:[ T](\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,7}))?)?$)"));
    const auto m = pattern.match(text);
    if (!m.hasMatch())
        fail(where, "expected an extended date as \"YYYY-MM-DD HH:MM:SS.fffffff\", got \"" + text + "\"");
    // The pattern checks only the number of digits; numbers that extendedDateTime refuses with
    // std::invalid_argument are reported here with their place.
    try {
        // Padding on the right turns the fraction into ten-millionths of a second: ".5" becomes
        // 5000000, and no fraction becomes 0.
        return extendedDateTime(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                                m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(),
                                m.captured(7).leftJustified(7, '0').toLongLong());
    } catch (const std::invalid_argument &e) {
        fail(where, e.what());
    }
}

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" or with a "T" between date and time.
DateTime parseDate(const QString &where, const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})(?:[ T](\d{2}):(\d{2}):(\d{2}))?$)"));
    const auto m = pattern.match(text);
    if (!m.hasMatch())
        fail(where, "expected a date as \"YYYY-MM-DD\" or \"YYYY-MM-DD HH:MM:SS\", got \"" + text + "\"");
    try {
        return dateTime(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                        m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    } catch (const std::invalid_argument &e) {
        fail(where, e.what());
    }
}

// A decimal string with at most four decimals, kept exact: "-12.5" is -125000 ten-thousandths.
Currency parseCurrency(const QString &where, const QJsonValue &value)
{
    // A JSON number is rounded, not truncated, since a product such as 12.34 * 10000 may fall just
    // short of the whole number in binary.
    if (value.isDouble())
        return {std::llround(value.toDouble() * 10000.0)};
    static const QRegularExpression pattern(QStringLiteral(R"(^(-?)(\d{1,15})(?:\.(\d{1,4}))?$)"));
    const auto m = pattern.match(value.toString());
    if (!value.isString() || !m.hasMatch())
        fail(where, "expected a currency amount as a decimal string such as \"12.34\"");
    // "-12.5" gives whole 12 and fraction "5" padded to 5000, so 125000 in all. The sign goes on
    // last, because "-0.5" would lose it in a whole part of 0.
    const std::int64_t whole = m.captured(2).toLongLong();
    const std::int64_t fraction = m.captured(3).leftJustified(4, '0').toLongLong();
    const std::int64_t scaled = whole * 10000 + fraction;
    return {m.captured(1).isEmpty() ? scaled : -scaled};
}

// Takes a JSON string as it is, or builds a long text from a short description: {"repeat": "ab",
// "count": 3} gives "ababab". A count of 0 gives an empty text.
std::string parseText(const QString &where, const QJsonValue &value)
{
    if (value.isString())
        return value.toString().toStdString();
    const QJsonObject o = value.toObject();
    if (value.isObject() && o.value("repeat").isString() && o.value("count").isDouble()) {
        // The count arrives as a double, so wholeness and range are checked before the cast to
        // qsizetype. The limit is on repetitions, not on the resulting length.
        const double count = o.value("count").toDouble();
        if (count < 0 || count != std::floor(count) || count > 1e9)
            fail(where, "\"count\" must be a whole number of repetitions");
        return o.value("repeat").toString().repeated(static_cast<qsizetype>(count)).toStdString();
    }
    fail(where, "expected text, or {\"repeat\": TEXT, \"count\": N}");
}

// Base64, or {"size": N}: N bytes counting 0, 1, 2... 255, 0, 1...
Bytes parseBytes(const QString &where, const QJsonValue &value)
{
    if (value.isString()) {
        // Without the abort option Qt would skip characters outside the base64 alphabet and return
        // the rest; with it the whole value is refused. An empty string decodes to no bytes.
        const auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            fail(where, "expected base64 data");
        return Bytes(decoded.decoded.begin(), decoded.decoded.end());
    }
    // For a value that is no object, toObject() is empty and `size` undefined, so it fails the
    // same check as a missing or negative size.
    const QJsonValue size = value.toObject().value("size");
    if (!value.isObject() || !size.isDouble() || size.toDouble() < 0 ||
        size.toDouble() != std::floor(size.toDouble()) || size.toDouble() > 1e9)
        fail(where, "expected base64 data or {\"size\": N}");
    Bytes bytes(static_cast<std::size_t>(size.toDouble()));
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

// Converts one cell as its column's type demands; the JSON kind must fit, so "5" is refused for a
// long column. Only kind and form are checked here: 300 in a byte column passes on to addRow as an
// integer.
Value parseValue(const QString &where, Type type, const QJsonValue &value)
{
    // Null is taken before the type is looked at, so a cell of any column type can be null here.
    if (value.isNull())
        return std::monostate{};
    switch (type) {
    case Type::Boolean:
        if (!value.isBool())
            fail(where, "expected true or false");
        return value.toBool();
    case Type::Byte:
    case Type::Integer:
    case Type::Long:
    case Type::AutoLong: {
        const double d = value.toDouble();
        if (!value.isDouble() || d != std::floor(d) || std::fabs(d) > 9e15)
            fail(where, "expected a whole number");
        return static_cast<std::int64_t>(d);
    }
    case Type::Single:
    case Type::Double:
        if (!value.isDouble())
            fail(where, "expected a number");
        return value.toDouble();
    case Type::Currency:
        return parseCurrency(where, value);
    case Type::DateTime:
        if (value.isDouble())
            return DateTime{value.toDouble()}; // a day number as Jet stores it
        return parseDate(where, value.toString());
    case Type::Text:
    case Type::Memo:
        return parseText(where, value);
    case Type::Ole:
    case Type::Binary:
        return parseBytes(where, value);
    case Type::BigInt: {
        // A string keeps every digit; a JSON number only those a double holds.
        bool ok = false;
        // `ok` is false for a JSON number, which goes on to the check below, and for text that is
        // no 64-bit integer, which that check refuses. "9007199254740993" is read exactly here,
        // while as a JSON number it would be over the limit.
        const qlonglong n = value.isString() ? value.toString().toLongLong(&ok) : 0;
        if (ok)
            return std::int64_t{n};
        const double d = value.toDouble();
        if (!value.isDouble() || d != std::floor(d) || std::fabs(d) > 9e15)
            fail(where, "expected a whole number, or its digits as a string");
        return static_cast<std::int64_t>(d);
    }
    case Type::DateTimeExtended:
        return parseExtendedDate(where, value.toString());
    case Type::Attachment: {
        if (!value.isArray())
            fail(where, "expected a list of files {\"name\": NAME, \"data\": BASE64 or {\"size\": N}}");
        Attachments files;
        const QJsonArray list = value.toArray();
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QString at = where + "[" + QString::number(i) + "]";
            // An entry that is not an object reads as an empty one and fails for want of a name;
            // absent data is refused by parseBytes under ".data".
            const QJsonObject o = list[i].toObject();
            if (!o.value("name").isString())
                fail(at, "a file needs a \"name\"");
            files.files.push_back({o.value("name").toString().toStdString(), parseBytes(at + ".data", o.value("data"))});
        }
        return files;
    }
    case Type::MultiValue: {
        if (!value.isArray())
            fail(where, "expected a list of values");
        MultiValues values;
        // Texts and whole numbers may stand in one list here, since the column's valueType is not
        // passed in. A null inside the list is refused, unlike a null in place of the whole list.
        for (const QJsonValue &v : value.toArray()) {
            if (v.isString())
                values.values.emplace_back(v.toString().toStdString());
            else if (v.isDouble() && v.toDouble() == std::floor(v.toDouble()) && std::fabs(v.toDouble()) <= 9e15)
                values.values.emplace_back(static_cast<std::int64_t>(v.toDouble()));
            else
                fail(where, "expected texts or whole numbers");
        }
        return values;
    }
    }
    // The switch covers each type that typeNames() can yield, so this is reached only if a type is
    // added there without a case here.
    fail(where, "unknown column type");
}

// Reads the columns in order; that order later pairs the cells of a row with their types. Optional
// keys that are absent leave the Column's own defaults in place.
std::vector<Column> parseColumns(const QString &where, const QJsonValue &value)
{
    if (!value.isArray() || value.toArray().isEmpty())
        fail(where, "expected a list of columns");
    std::vector<Column> columns;
    const QJsonArray list = value.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString at = where + "[" + QString::number(i) + "]";
        const QJsonObject o = list[i].toObject();
        if (!o.value("name").isString())
            fail(at, "a column needs a \"name\"");
        const auto type = typeNames().find(o.value("type").toString());
        if (type == typeNames().end())
            fail(at, "unknown column type \"" + o.value("type").toString() +
                         "\" (boolean, byte, integer, long, autoincrement, single, double, "
                         "currency, datetime, text, memo, ole, binary, bigint, datetime-extended, "
                         "attachment, multivalue)");
        Column column{o.value("name").toString().toStdString(), type->second};
        if (o.contains("length")) {
            if (!o.value("length").isDouble())
                fail(at, "\"length\" must be a number");
            column.textLength = o.value("length").toInt();
        }
        if (o.contains("expression")) {
            if (!o.value("expression").isString() || o.value("expression").toString().isEmpty())
                fail(at, "\"expression\" must be a text");
            column.expression = o.value("expression").toString().toStdString();
        }
        if (o.contains("values")) {
            const QString v = o.value("values").toString();
            if (column.type != Type::MultiValue || (v != "text" && v != "long"))
                fail(at, "\"values\" (text or long) is for a multivalue column");
            column.valueType = v == "long" ? Type::Long : Type::Text;
        }
        columns.push_back(column);
    }
    return columns;
}

// Declares the table, then adds its rows one at a time through the handle. fail throws a
// DescriptionError, which is no std::invalid_argument, so the handlers here catch only the
// writer's errors and no place is prefixed twice.
void addTable(Database &db, const QString &where, const QJsonObject &table)
{
    if (!table.value("name").isString())
        fail(where, "a table needs a \"name\"");
    const std::vector<Column> columns = parseColumns(where + ".columns", table.value("columns"));
    int handle;
    try {
        handle = db.addTable(table.value("name").toString().toStdString(), columns);
    } catch (const std::invalid_argument &e) {
        fail(where, e.what());
    }
    const QJsonValue rows = table.value("rows");
    // Leaving out "rows" gives a table without rows; an explicit null is neither undefined nor an
    // array and is refused.
    if (!rows.isUndefined() && !rows.isArray())
        fail(where + ".rows", "expected a list of rows");
    const QJsonArray list = rows.toArray();
    for (qsizetype r = 0; r < list.size(); ++r) {
        const QString at = where + ".rows[" + QString::number(r) + "]";
        const QJsonArray cells = list[r].toArray();
        // The count must match before the cells are converted, as the loop below uses the cell's
        // index to look up its column.
        if (!list[r].isArray() || cells.size() != static_cast<qsizetype>(columns.size()))
            fail(at, "expected a list of " + QString::number(columns.size()) + " values");
        std::vector<Value> values;
        for (qsizetype c = 0; c < cells.size(); ++c)
            values.push_back(parseValue(at + "[" + QString::number(c) + "]",
                                        columns[static_cast<std::size_t>(c)].type, cells[c]));
        try {
            db.addRow(handle, values);
        } catch (const std::invalid_argument &e) {
            fail(at, e.what());
        }
    }
}

} // namespace

void writeDescription(const QByteArray &json, const std::string &path)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (doc.isNull())
        throw DescriptionError("not valid JSON at offset " + std::to_string(error.offset) + ": " +
                               error.errorString().toStdString());
    if (!doc.isObject())
        throw DescriptionError("the description must be a JSON object");
    const QJsonObject root = doc.object();

    // Settings that are absent keep the defaults of Options. They are all read before the database
    // is opened, so a bad one fails without touching `path`.
    Options options;
    if (root.contains("password")) {
        if (!root.value("password").isString())
            fail("password", "expected text");
        options.password = root.value("password").toString().toStdString();
    }
    if (root.contains("created"))
        options.created = parseDate("created", root.value("created").toString());
    if (root.contains("encryption")) {
        const auto kind = encryptionNames().find(root.value("encryption").toString());
        if (kind == encryptionNames().end())
            fail("encryption", "expected one of " + QStringList(encryptionNames().keys()).join(", "));
        options.encryption = kind.value();
    }
    if (root.contains("format")) {
        const auto format = formatNames().find(root.value("format").toString());
        if (format == formatNames().end())
            fail("format", "expected jet4, ace12, ace14, ace15, ace16 or ace17");
        options.format = format->second;
    }
    const QJsonValue tables = root.value("tables");
    if (!tables.isUndefined() && !tables.isArray())
        fail("tables", "expected a list of tables");

    // Optional so that the constructor can have a handler of its own while the database outlives
    // that block. Only std::invalid_argument becomes a DescriptionError; other exceptions pass
    // through unchanged.
    std::optional<Database> db;
    try {
        db.emplace(path, options);
    } catch (const std::invalid_argument &e) {
        throw DescriptionError(e.what());
    }
    try {
        const QJsonArray list = tables.toArray();
        for (qsizetype t = 0; t < list.size(); ++t) {
            const QString where = "tables[" + QString::number(t) + "]";
            if (!list[t].isObject())
                fail(where, "expected a table object");
            addTable(*db, where, list[t].toObject());
        }
    } catch (...) {
        // Dropping a database that failed half-way would still write it; a bad description
        // must leave no file behind, so the writer is told to discard instead.
        db->discard();
        // Passes on the same exception, type included, so the caller still sees a DescriptionError
        // or the writer's own error.
        throw;
    }
    db->finish();
}

} // namespace mdbwrite

/*
 * Turns the text of an update file into a version and an address, and builds the URL that the text
 * is fetched from. Parse cuts the body at its first "." and the first "|" after that, and sends
 * both numbers through ToInteger, which throws on bad text. The address passes through Parse
 * unchecked; DownloadAddress judges it later and answers with an empty optional instead of an
 * exception. No state is kept between calls.
 */
#include "about/UpdateFile.h"

#include "product/ProductInfo.h"

#include <QStringView>
#include <cstdint>
#include <stdexcept>

namespace UpdateFile {

namespace {

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

std::optional<int> parseHex(QStringView digits)
{
    // A prefix with nothing after it, such as "$" or "0x", ends up here and is refused.
    if (digits.isEmpty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (QChar c : digits) {
        const int d = hexValue(c);
        if (d < 0)
            return std::nullopt;
        value = value * 16 + d;
        // Tested after each digit, so value stays far below 64 bits however long the text is.
        // Extra leading zeros do no harm.
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    // The 32 bits stand as they are: "$80000000" is the most negative number.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

std::optional<int> parseDecimal(QStringView digits, bool negative)
{
    if (digits.isEmpty())
        return std::nullopt;
    // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is not.
    const std::int64_t limit = negative ? std::int64_t(INT32_MAX) + 1 : INT32_MAX;
    std::int64_t value = 0;
    for (QChar c : digits) {
        // Only ASCII digits: QChar::isDigit would also take Arabic-Indic and other digits.
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<int>(negative ? -value : value);
}

std::optional<int> parseInteger(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size() && s[i] == u' ')
        ++i;
    s = s.mid(i);
    if (s.startsWith(u'$') || s.startsWith(u'x', Qt::CaseInsensitive))
        return parseHex(s.mid(1));
    if (s.startsWith(u"0x", Qt::CaseInsensitive))
        return parseHex(s.mid(2));
    // A sign goes with decimal digits only: "-$5" leaves "$5" for parseDecimal, which refuses the
    // "$".
    const bool negative = s.startsWith(u'-');
    if (negative || s.startsWith(u'+'))
        s = s.mid(1);
    return parseDecimal(s, negative);
}

} // namespace

int ToInteger(const QString &text)
{
    if (const std::optional<int> value = parseInteger(text))
        return *value;
    throw std::runtime_error(QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString());
}

Latest Parse(const QString &body)
{
    Latest latest;
    QString s = body;

    const qsizetype dot = s.indexOf(u'.');
    const QString majorText = dot < 0 ? QString() : s.left(dot);
    latest.major = ToInteger(majorText);
    s.remove(0, majorText.size()); // s now begins with the "."

    const qsizetype bar = s.indexOf(u'|');
    const QString minorText = bar < 0 ? QString() : s.mid(1, bar - 1);
    latest.minor = ToInteger(minorText);
    s.remove(1, minorText.size()); // s is now ".|" followed by the address

    latest.address = s.mid(2);
    return latest;
}

bool IsNewer(const Latest &latest, int major, int minor)
{
    // Compared as numbers, not as text: 1.10 is later than 1.9, and 2.0 is later than 1.9.
    return latest.major > major || (latest.major == major && latest.minor > minor);
}

std::optional<QString> DownloadAddress(const QString &address)
{
    const QString trimmed = address.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    // Text without a scheme, such as "example.org/file", parses as a relative path and has no
    // host.
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    if (url.scheme() != u"http" && url.scheme() != u"https")
        return std::nullopt;
    return trimmed;
}

QUrl Url()
{
    QString server = qEnvironmentVariable(ProductInfo::UpdateServerVariable).trimmed();
    if (server.isEmpty())
        server = QString::fromLatin1(ProductInfo::UpdateServer);
    // Only the host and the port may come from outside; a path, a query or user details would
    // change what is fetched, or from whom.
    for (QChar c : server) {
        if (c.isSpace() || QStringView(u"/?#@\\").contains(c))
            return {};
    }
    const QUrl url(QStringLiteral("http://") + server + QLatin1String(ProductInfo::UpdateFilePath),
                   QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.path() != QLatin1String(ProductInfo::UpdateFilePath))
        return {};
    return url;
}

} // namespace UpdateFile

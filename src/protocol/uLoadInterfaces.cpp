#include "uLoadInterfaces.h"

#include "common/AnsiCodePage.h"
#include "common/ErrorBox.h"
#include "common/Errors.h"
#include "common/Logging.h"
#include "uConsts.h"
#include "uDispatch.h"
#include "uReplyValues.h"
#include "uTypes.h"

#include <QStringDecoder>
#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <limits>
#include <new>
#include <optional>
#include <string_view>

// The reply is read in one pass of QXmlStreamReader into a TParsedReply, and only then applied to the
// records step by step. Nothing is stored before the whole body has proved well-formed, as with a
// document loaded into a tree first. The tree rules are kept:
//  - among children of the same name, the first one counts;
//  - an element read as text yields its character data; whitespace-only text counts as empty, as in a
//    tree built without preserving whitespace; an element child makes the text unreadable (an error);
//  - the rows of a list are its child nodes by position whatever their names: elements, comments,
//    processing instructions, CDATA sections and text runs that are not whitespace only. A row that is
//    not an element has no attributes and reads as an empty row.

namespace {

bool SerfingIncreasePending = false;
bool AutoSerfingIncreasePending = false;

constexpr qsizetype kDefaultChunkSize = 64 * 1024;
qsizetype ChunkSize = kDefaultChunkSize;

// The body is not a well-formed document (or not one with `response` at its root).
struct EMalformedReply
{
};

[[noreturn]] void Fail(const QString& text)
{
    throw EOrbistoError(text);
}

using Token = QXmlStreamReader::TokenType;

// A QXmlStreamReader fed from the reply in chunks, so that the decoded text never holds the whole body
// at once: handing Qt the whole body makes it decode everything twice over (as UTF-8 until the
// declaration is seen, then in the declared encoding), about four times the body's size in UTF-16.
// Whether the document declares the service's own code page. Such a body is decoded with the program's
// table and handed to the reader already in UTF-8, its declaration ignored, so the general-purpose
// converter library never loads its windows-1251 tables into a program that idles in the tray.
bool DeclaresAnsiCodePage(QByteArrayView body)
{
    constexpr QByteArrayView kStart("<?xml");
    if (!body.startsWith(kStart))
        return false;
    const qsizetype end = body.first(std::min<qsizetype>(body.size(), 256)).indexOf("?>");
    if (end < 0)
        return false;
    const QByteArrayView declaration = body.sliced(kStart.size(), end - kStart.size());
    const qsizetype at = declaration.indexOf("encoding");
    if (at < 0)
        return false;
    QByteArrayView rest = declaration.sliced(at + 8).trimmed();
    if (!rest.startsWith('='))
        return false;
    rest = rest.sliced(1).trimmed();
    if (rest.isEmpty() || (rest.front() != '"' && rest.front() != '\''))
        return false;
    const qsizetype close = rest.sliced(1).indexOf(rest.front());
    if (close < 0)
        return false;
    const QByteArrayView name = rest.sliced(1, close);
    for (const char* known : {"windows-1251", "cp1251", "x-cp1251"})
        if (name.compare(known, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

class TXmlCursor
{
public:
    explicit TXmlCursor(const QByteArray& body) : FBody(body), FAnsi(DeclaresAnsiCodePage(body))
    {
        // Text handed to the reader locks its decoding to UTF-8 and makes it ignore the declaration; the
        // body then follows as UTF-8 bytes, spared the reader's own re-encoding of text.
        if (FAnsi)
            FXml.addData(QString());
    }

    QXmlStreamReader& Xml() { return FXml; }

    // The next token; throws EMalformedReply on any error, a body that ends too early included.
    Token Next()
    {
        for (;;) {
            const Token t = FXml.readNext();
            if (t == QXmlStreamReader::Invalid) {
                if (FXml.error() == QXmlStreamReader::PrematureEndOfDocumentError && FFed < FBody.size()) {
                    Feed();
                    continue;
                }
                throw EMalformedReply{};
            }
            if (t == QXmlStreamReader::EndDocument && FFed < FBody.size())
                CheckUnfedTail();
            return t;
        }
    }

    // Skips to the end of the element whose start tag was just read, without recursion.
    void SkipElement()
    {
        qsizetype depth = 1;
        while (depth > 0) {
            const Token t = Next();
            if (t == QXmlStreamReader::StartElement)
                ++depth;
            else if (t == QXmlStreamReader::EndElement)
                --depth;
        }
    }

private:
    void Feed()
    {
        const qsizetype n = std::min(ChunkSize, FBody.size() - FFed);
        if (FAnsi)
            FXml.addData(AnsiToUtf8(QByteArrayView(FBody).sliced(FFed, n)));
        else
            FXml.addData(FBody.mid(FFed, n));
        FFed += n;
    }

    // The reader ends the document as soon as the root element closes at the end of a chunk; what follows
    // in the body must still be what may follow a root element (blanks, comments, instructions).
    void CheckUnfedTail()
    {
        const QString tail = DecodeUnfedTail();
        FFed = FBody.size();
        QXmlStreamReader check(QStringLiteral("<x/>") + tail);
        while (!check.atEnd())
            check.readNext();
        if (check.hasError())
            throw EMalformedReply{};
    }

    QString DecodeUnfedTail() const
    {
        const QByteArrayView tail = QByteArrayView(FBody).sliced(FFed);
        if (FAnsi)
            return FromAnsi(tail);
        const QByteArray encoding = FXml.documentEncoding().toString().toLatin1();
        QStringDecoder decoder(encoding.isEmpty() ? "UTF-8" : encoding.constData());
        if (!decoder.isValid())
            throw EMalformedReply{};
        return decoder(tail);
    }

    const QByteArray& FBody;
    const bool FAnsi;
    QXmlStreamReader FXml;
    qsizetype FFed = 0;
};

struct TElementText
{
    QString Text;
    bool HoldsElements = false;
};

// The character data of the element whose start tag was just read.
TElementText ReadElementText(TXmlCursor& cursor)
{
    TElementText result;
    bool whitespaceOnly = true;
    for (;;) {
        const Token t = cursor.Next();
        if (t == QXmlStreamReader::EndElement)
            break;
        QXmlStreamReader& xml = cursor.Xml();
        if (t == QXmlStreamReader::Characters) {
            result.Text += xml.text();
            if (xml.isCDATA() || !xml.isWhitespace())
                whitespaceOnly = false;
        } else if (t == QXmlStreamReader::EntityReference) {
            result.Text += xml.text();
            whitespaceOnly = false;
        } else if (t == QXmlStreamReader::StartElement) {
            result.HoldsElements = true;
            cursor.SkipElement();
        }
    }
    if (whitespaceOnly)
        result.Text.clear();
    return result;
}

// Everything of one reply that the steps of reading need, gathered in the pass.
struct TParsedReply
{
    bool HasVer = false;
    TElementText Ver;

    bool HasInfo = false;
    QString InfoError;
    TInfo Info;

    std::optional<Cardinal> PaidMail, Mail, Serfing, AutoSerfing;
    std::optional<TNews> News;
    std::optional<TBirga> Birga;
    std::optional<TCurs> CrBuy, CrSale;
    std::optional<TBanner> Banner;

    bool HasList = false;
    Integer ListCount = 0;
    TInterface5 Users;
    TInterface6 RefRows;
    TInterface7 StatRows;

    bool HasSite = false;
    TInterface8 Site;
    QString SiteError; // the first site element, in reading order, that holds elements instead of text
};

void ReadInfo(const QXmlStreamAttributes& attrs, TParsedReply& reply)
{
    reply.InfoError = attrs.value(QLatin1String("error")).toString();
    TInfo& info = reply.Info;
    info.uid = ReplyInteger(attrs.value(QLatin1String("uid")));
    info.cr = ReplyNumber(attrs.value(QLatin1String("cr")));
    info.count_ref = ReplyInteger(attrs.value(QLatin1String("count_ref")));
    info.rate = ReplyNumber(attrs.value(QLatin1String("rate")));
    info.Login = attrs.value(QLatin1String("login")).toString();
    info.balance = ReplyNumber(attrs.value(QLatin1String("balance")));
    info.cr_bonus = ReplyNumber(attrs.value(QLatin1String("cr_bonus")));
}

TBanner ReadBanner(const QXmlStreamAttributes& attrs)
{
    return TBanner{attrs.value(QLatin1String("img")).toString(), attrs.value(QLatin1String("url")).toString(),
                   attrs.value(QLatin1String("alt")).toString()};
}

// Attribute names are compared inline: rows are where the time goes on long lists.
inline bool NameIs(QStringView name, std::u16string_view expected)
{
    if (name.size() != static_cast<qsizetype>(expected.size()))
        return false;
    const char16_t* p = name.utf16();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (p[i] != expected[i])
            return false;
    }
    return true;
}

template <typename Row> struct TRowField
{
    std::u16string_view Name;
    void (*Store)(Row& row, QStringView value);
};

// Reads the attributes of one row by the row's table. The service writes them in table order, so the
// field after the last one found is tried first.
template <typename Row, std::size_t N>
void ReadRow(const QXmlStreamAttributes& attrs, Row& row, const std::array<TRowField<Row>, N>& fields)
{
    std::size_t next = 0;
    for (const QXmlStreamAttribute& a : attrs) {
        const QStringView name = a.qualifiedName();
        std::size_t k = next < N && NameIs(name, fields[next].Name) ? next : N;
        for (std::size_t i = 0; k == N && i < N; ++i) {
            if (NameIs(name, fields[i].Name))
                k = i;
        }
        if (k < N) {
            fields[k].Store(row, a.value());
            next = k + 1;
        }
    }
}

const std::array<TRowField<TUser>, 8> kUserFields = {{
    {u"login", [](TUser& r, QStringView v) { r.Login = v.toString(); }},
    {u"count_ref1", [](TUser& r, QStringView v) { r.count_ref1 = ReplyCardinal(v); }},
    {u"send_mail", [](TUser& r, QStringView v) { r.send_mail = ReplyCardinal(v); }},
    {u"view_mail", [](TUser& r, QStringView v) { r.view_mail = ReplyCardinal(v); }},
    {u"price", [](TUser& r, QStringView v) { r.price = ReplyCardinal(v); }},
    {u"online", [](TUser& r, QStringView v) { r.Online = ReplyCardinal(v); }},
    {u"date_reg", [](TUser& r, QStringView v) { r.date_reg = ReplySeconds(v); }},
    {u"date_akt", [](TUser& r, QStringView v) { r.date_akt = ReplySeconds(v); }},
}};

const std::array<TRowField<TRefInfo>, 4> kRefInfoFields = {{
    {u"date", [](TRefInfo& r, QStringView v) { r.Date = ReplySeconds(v); }},
    {u"status", [](TRefInfo& r, QStringView v) { r.Status = ReplyCardinal(v); }},
    {u"login", [](TRefInfo& r, QStringView v) { r.Login = v.toString(); }},
    {u"price", [](TRefInfo& r, QStringView v) { r.price = ReplyNumber(v); }},
}};

const std::array<TRowField<TStatBirg>, 6> kStatBirgFields = {{
    {u"date", [](TStatBirg& r, QStringView v) { r.Date = ReplySeconds(v); }},
    {u"you", [](TStatBirg& r, QStringView v) { r.you = ReplyCardinal(v); }},
    {u"type", [](TStatBirg& r, QStringView v) { r._Type = ReplyCardinal(v); }},
    {u"amount", [](TStatBirg& r, QStringView v) { r.amount = ReplyCardinal(v); }},
    {u"price", [](TStatBirg& r, QStringView v) { r.price = ReplyNumber(v); }},
    {u"tissa", [](TStatBirg& r, QStringView v) { r.tissa = ReplyNumber(v); }},
}};

void ReadUserRow(const QXmlStreamAttributes& attrs, TUser& row)
{
    ReadRow(attrs, row, kUserFields);
}
void ReadRefInfoRow(const QXmlStreamAttributes& attrs, TRefInfo& row)
{
    ReadRow(attrs, row, kRefInfoFields);
}
void ReadStatBirgRow(const QXmlStreamAttributes& attrs, TStatBirg& row)
{
    ReadRow(attrs, row, kStatBirgFields);
}

// A row as read from a node without attributes: every attribute reads as empty text, which makes 0,
// empty text, and 1 January 1970 for the times.
TUser EmptyUserRow()
{
    TUser row;
    row.date_reg = row.date_akt = UnixToDateTime(0);
    return row;
}
TRefInfo EmptyRefInfoRow()
{
    return TRefInfo{UnixToDateTime(0), 0, QString(), 0};
}
TStatBirg EmptyStatBirgRow()
{
    TStatBirg row;
    row.Date = UnixToDateTime(0);
    return row;
}

template <typename Row, typename ReadRow>
void ReadList(TXmlCursor& cursor, qsizetype bodySize, TParsedReply& reply, QVector<Row>& rows, const Row& emptyRow,
              ReadRow readRow)
{
    reply.HasList = true;
    reply.ListCount = ReplyInteger(cursor.Xml().attributes().value(QLatin1String("count")));
    // `count` is only a hint: every row takes at least four bytes of the body.
    if (reply.ListCount > 0)
        rows.reserve(std::min<qsizetype>(reply.ListCount, bodySize / 4));

    bool textRun = false, textRunCounts = false;
    const auto closeTextRun = [&] {
        if (textRun && textRunCounts)
            rows.append(emptyRow);
        textRun = textRunCounts = false;
    };
    for (;;) {
        const Token t = cursor.Next();
        QXmlStreamReader& xml = cursor.Xml();
        switch (t) {
        case QXmlStreamReader::EndElement:
            closeTextRun();
            return;
        case QXmlStreamReader::StartElement:
            closeTextRun();
            rows.append(emptyRow);
            readRow(xml.attributes(), rows.back());
            cursor.SkipElement();
            break;
        case QXmlStreamReader::Characters:
            if (xml.isCDATA()) {
                closeTextRun();
                rows.append(emptyRow);
            } else {
                textRun = true;
                textRunCounts = textRunCounts || !xml.isWhitespace();
            }
            break;
        case QXmlStreamReader::EntityReference:
            textRun = textRunCounts = true;
            break;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
            closeTextRun();
            rows.append(emptyRow);
            break;
        default:
            break;
        }
    }
}

enum TSiteItem
{
    siId,
    siTime,
    siTimer,
    siName,
    siUrl,
    siNum,
    siImg,
    siUserAgent,
    siReferer,
    siCount
};

constexpr std::array<const char16_t*, siCount> kSiteItemNames = {
    u"id", u"time", u"timer", u"name", u"url", u"num", u"img", u"useragent", u"referer",
};

void StoreSiteItem(TSiteItem item, const QString& text, TInterface8& task)
{
    TInterface9& site = task.Int9;
    switch (item) {
    case siId:
        site.Id = ReplyCardinal(text);
        break;
    case siTime:
        site.time = ReplyCardinal(text);
        break;
    case siTimer:
        task.Timer = ReplyCardinal(text);
        break;
    case siName:
        site.Name = text;
        break;
    case siUrl:
        // The service escapes the ampersands of the address once more than XML needs.
        site.URL = QString(text).replace(QLatin1String("&amp;"), QLatin1String("&"), Qt::CaseInsensitive);
        break;
    case siNum:
        site.num = text;
        break;
    case siImg:
        task.img = text;
        break;
    case siUserAgent:
        site.UserAgent = text;
        break;
    case siReferer:
        site.referer = text;
        break;
    case siCount:
        break;
    }
}

// The `site` start tag was just read.
void ReadSite(TXmlCursor& cursor, TParsedReply& reply)
{
    reply.HasSite = true;
    const QXmlStreamAttributes attrs = cursor.Xml().attributes();
    reply.Site.Int9.error = attrs.value(QLatin1String("error")).toString();
    reply.Site.Int9.info = attrs.value(QLatin1String("info")).toString();

    std::array<bool, siCount> seen{};
    int firstErrorItem = siCount;
    for (;;) {
        const Token t = cursor.Next();
        if (t == QXmlStreamReader::EndElement)
            break;
        if (t != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = cursor.Xml().qualifiedName();
        const auto found = std::find_if(kSiteItemNames.begin(), kSiteItemNames.end(),
                                        [&](const char16_t* itemName) { return name == QStringView(itemName); });
        const int item = static_cast<int>(found - kSiteItemNames.begin());
        if (item == siCount || seen[item]) {
            cursor.SkipElement();
            continue;
        }
        seen[item] = true;
        const TElementText text = ReadElementText(cursor);
        if (text.HoldsElements)
            firstErrorItem = std::min(firstErrorItem, item);
        else
            StoreSiteItem(static_cast<TSiteItem>(item), text.Text, reply.Site);
    }
    if (firstErrorItem != siCount)
        reply.SiteError = SElementHoldsElements.arg(QString::fromUtf16(kSiteItemNames[firstErrorItem]));
}

// Reads the part of `response` that belongs to `kind`, when `name` is one of its elements not seen yet.
// Returns false when the element is not wanted, so that the caller skips it.
bool ReadKindElement(TXmlCursor& cursor, qsizetype bodySize, ReplyKind kind, QStringView name, TParsedReply& reply)
{
    QXmlStreamReader& xml = cursor.Xml();
    const auto countOf = [&] { return ReplyCardinal(xml.attributes().value(QLatin1String("count"))); };
    const auto readOnce = [&](auto& target, auto read) {
        if (target.has_value())
            return false;
        target = read();
        cursor.SkipElement();
        return true;
    };
    // A list reply holds one list: its element, read whole, rows and all.
    const auto readListOnce = [&](QStringView element, auto& rows, const auto& emptyRow, auto readRow) {
        if (name != element || reply.HasList)
            return false;
        ReadList(cursor, bodySize, reply, rows, emptyRow, readRow);
        return true;
    };

    switch (kind) {
    case rkLogin:
    case rkUpdate:
        if (name == u"paidmail")
            return readOnce(reply.PaidMail, countOf);
        if (name == u"mail")
            return readOnce(reply.Mail, countOf);
        if (name == u"serfing")
            return readOnce(reply.Serfing, countOf);
        if (name == u"autoserfing")
            return readOnce(reply.AutoSerfing, countOf);
        if (name == u"news") {
            return readOnce(reply.News, [&] {
                const QXmlStreamAttributes a = xml.attributes();
                return TNews{ReplyInteger(a.value(QLatin1String("id"))), ReplyDate(a.value(QLatin1String("date"))),
                             a.value(QLatin1String("name")).toString(), a.value(QLatin1String("url")).toString()};
            });
        }
        if (name == u"birjacr") {
            return readOnce(reply.Birga, [&] {
                const QXmlStreamAttributes a = xml.attributes();
                return TBirga{ReplyNumber(a.value(QLatin1String("price1"))),
                              ReplyNumber(a.value(QLatin1String("price2")))};
            });
        }
        if (name == u"cr_buy" || name == u"cr_sale") {
            auto& target = name == u"cr_buy" ? reply.CrBuy : reply.CrSale;
            return readOnce(target, [&] {
                const QXmlStreamAttributes a = xml.attributes();
                return TCurs{ReplyInteger(a.value(QLatin1String("count"))),
                             ReplyNumber(a.value(QLatin1String("summ")))};
            });
        }
        if (kind == rkLogin && name == u"banner")
            return readOnce(reply.Banner, [&] { return ReadBanner(xml.attributes()); });
        return false;
    case rkBanner:
        if (name == u"banner")
            return readOnce(reply.Banner, [&] { return ReadBanner(xml.attributes()); });
        return false;
    case rkReferals:
        return readListOnce(u"referals", reply.Users, EmptyUserRow(), ReadUserRow);
    case rkReferalBirg:
        return readListOnce(u"stat", reply.RefRows, EmptyRefInfoRow(), ReadRefInfoRow);
    case rkStatBirg:
        return readListOnce(u"stat", reply.StatRows, EmptyStatBirgRow(), ReadStatBirgRow);
    case rkSerfing:
    case rkAutoSerfing:
        if (name != u"site" || reply.HasSite)
            return false;
        ReadSite(cursor, reply);
        return true;
    }
    return false;
}

TParsedReply ReadReply(const QByteArray& body, ReplyKind kind)
{
    TXmlCursor cursor(body);
    QXmlStreamReader& xml = cursor.Xml();
    TParsedReply reply;

    Token t = cursor.Next();
    while (t != QXmlStreamReader::StartElement) {
        if (t == QXmlStreamReader::EndDocument)
            throw EMalformedReply{};
        t = cursor.Next();
    }
    if (xml.qualifiedName() != u"response")
        throw EMalformedReply{};

    for (;;) {
        t = cursor.Next();
        if (t == QXmlStreamReader::EndElement)
            break;
        if (t != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.qualifiedName();
        if (name == u"ver" && !reply.HasVer) {
            reply.HasVer = true;
            reply.Ver = ReadElementText(cursor);
        } else if (name == u"info" && !reply.HasInfo) {
            reply.HasInfo = true;
            ReadInfo(xml.attributes(), reply);
            cursor.SkipElement();
        } else if (!ReadKindElement(cursor, body.size(), kind, name, reply)) {
            cursor.SkipElement();
        }
    }
    // The rest of the body must be well-formed too before anything is stored.
    while (cursor.Next() != QXmlStreamReader::EndDocument) {
    }
    return reply;
}

// An unannounced rise is announced when the next reply does not show a lower count.
void UpdateWithPendingRise(Cardinal newCount, Cardinal& stored, bool& pending, TNoticeFlags& flags, TNoticeFlag flag)
{
    if (pending) {
        if (newCount >= stored)
            flags |= flag;
        pending = false;
    } else {
        pending = newCount > stored;
    }
    stored = newCount;
}

void ApplyInfoReply(TParsedReply& reply, ReplyKind kind, TNoticeFlags& flags)
{
    if (reply.PaidMail) {
        if (*reply.PaidMail > Account.paidmail_count)
            flags |= nfNewPaidMail;
        Account.paidmail_count = *reply.PaidMail;
    }
    if (reply.Mail) {
        if (*reply.Mail > Account.mail_count)
            flags |= nfNewMail;
        Account.mail_count = *reply.Mail;
    }
    if (reply.Serfing)
        UpdateWithPendingRise(*reply.Serfing, Account.serfing_count, SerfingIncreasePending, flags, nfNewSerfing);
    if (reply.AutoSerfing)
        UpdateWithPendingRise(*reply.AutoSerfing, Account.autoserfing_count, AutoSerfingIncreasePending, flags,
                              nfNewAutoSerfing);
    if (reply.News) {
        if (Account.News.Id < reply.News->Id)
            flags |= nfNewNews;
        Account.News = std::move(*reply.News);
    }
    if (reply.Birga)
        Account.birga = *reply.Birga;
    if (reply.CrBuy) {
        if (reply.CrBuy->Count < Account.cr_buy.Count)
            flags |= nfCreditsSold;
        Account.cr_buy = *reply.CrBuy;
    }
    if (reply.CrSale) {
        if (reply.CrSale->Count < Account.cr_sale.Count)
            flags |= nfCreditsBought;
        Account.cr_sale = *reply.CrSale;
    }
    if (kind == rkLogin && reply.Banner)
        Account.banner = std::move(*reply.Banner);
    if (MainForm()) {
        SendToMainForm(WM_INFO, flags, kind);
        flags = 0;
    }
}

template <typename Row> void ApplyList(TParsedReply& reply, QVector<Row>& rows, QVector<Row>& target, int message)
{
    if (!reply.HasList)
        Fail(SInvalidReplyFormat);
    // The actual rows win over `count`, so `count` is never allocated; only a negative one is refused.
    if (reply.ListCount < 0)
        Fail(SNegativeRowCount.arg(reply.ListCount));
    target = std::move(rows);
    BroadcastToForms(message);
}

// The task's old texts go first, so that a refused reply leaves no stale site behind; `site` (a part
// of `reply`) replaces the task only when the reply holds a whole one.
template <typename Task> void ApplySite(const TParsedReply& reply, Task& task, Task&& site, int message)
{
    ClearTexts(task);
    if (!reply.HasSite)
        Fail(SInvalidReplyFormat);
    if (!reply.SiteError.isEmpty())
        Fail(reply.SiteError);
    task = std::move(site);
    BroadcastToForms(message);
}

void ApplyReply(TParsedReply reply, ReplyKind kind)
{
    TNoticeFlags flags = 0;

    if (!reply.HasVer)
        Fail(SInvalidReplyFormat);
    if (reply.Ver.HoldsElements)
        Fail(SElementHoldsElements.arg(QStringLiteral("ver")));
    Integer version = 0;
    if (!TryReplyInteger(reply.Ver.Text, version))
        version = std::numeric_limits<Integer>::max();
    if (version > 1)
        Fail(SOutdatedVersion);

    if (!reply.HasInfo)
        Fail(SInvalidReplyFormat);
    if (!reply.InfoError.isEmpty())
        Fail(reply.InfoError);
    if (Account.info.count_ref < reply.Info.count_ref)
        flags |= nfNewReferal;
    Account.info = std::move(reply.Info);

    if (kind >= rkBanner && MainForm()) {
        SendToMainForm(WM_INFO, flags, 0);
        flags = 0;
    }

    switch (kind) {
    case rkLogin:
    case rkUpdate:
        ApplyInfoReply(reply, kind, flags);
        break;
    case rkBanner:
        if (reply.Banner)
            Account.banner = std::move(*reply.Banner);
        BroadcastToForms(WM_BANNER);
        break;
    case rkReferals:
        ApplyList(reply, reply.Users, Referals, WM_REFERALS);
        break;
    case rkReferalBirg:
        ApplyList(reply, reply.RefRows, ReferalBirgList, WM_REFERAL_BIRG);
        break;
    case rkStatBirg:
        ApplyList(reply, reply.StatRows, StatBirgList, WM_STAT_BIRG);
        break;
    case rkSerfing:
        ApplySite(reply, SerfingTask, std::move(reply.Site), WM_SERFING);
        break;
    case rkAutoSerfing:
        ApplySite(reply, AutoSerfingTask, std::move(reply.Site.Int9), WM_AUTOSERFING);
        break;
    default:
        // An unknown kind ends with the account summary.
        break;
    }
}

// Reads the reply and hands its news to the windows; the failure's text when it could not.
// The receivers of our messages format numbers for the user with the user's own decimal separator;
// the reading itself always takes '.', whatever the separator in effect.
std::optional<QString> ReadAndApplyOnce(const QByteArray& buffer, ReplyKind kind)
{
    try {
        ApplyReply(ReadReply(buffer, kind), kind);
    } catch (const EMalformedReply&) {
        return SInvalidReplyFormat;
    } catch (const EOrbistoError& e) {
        return e.Message();
    } catch (const std::bad_alloc&) {
        return SOutOfMemory;
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    }
    return std::nullopt;
}

std::optional<QString> ReadAndApply(const QByteArray& buffer, ReplyKind kind)
{
    std::optional<QString> failure = ReadAndApplyOnce(buffer, kind);
    if (failure)
        qCWarning(lcProtocol).noquote()
            << QStringLiteral("Ответ «%1» не принят: %2").arg(ReplyKindName(kind), *failure);
    return failure;
}

} // namespace

QString ReplyKindName(ReplyKind kind)
{
    switch (kind) {
    case rkLogin:
        return QStringLiteral("вход");
    case rkUpdate:
        return QStringLiteral("обновление");
    case rkBanner:
        return QStringLiteral("баннер");
    case rkReferals:
        return QStringLiteral("рефералы");
    case rkReferalBirg:
        return QStringLiteral("биржа рефералов");
    case rkStatBirg:
        return QStringLiteral("биржа кредитов");
    case rkSerfing:
        return QStringLiteral("серфинг");
    case rkAutoSerfing:
        return QStringLiteral("автосерфинг");
    }
    return QStringLiteral("вид %1").arg(int(kind));
}

bool LoadInterface(const QByteArray& buffer, ReplyKind kind)
{
    const std::optional<QString> failure = ReadAndApply(buffer, kind);
    if (failure)
        ShowErrorBox(*failure);
    return !failure;
}

bool LoadInterface(const QByteArray& buffer, ReplyKind kind, TErrorBoxGate& gate)
{
    const std::optional<QString> failure = ReadAndApply(buffer, kind);
    if (failure)
        gate.Show(*failure);
    return !failure;
}

void ResetParserStateForTest()
{
    SerfingIncreasePending = false;
    AutoSerfingIncreasePending = false;
}

void SetReadChunkSizeForTest(qsizetype bytes)
{
    ChunkSize = bytes > 0 ? bytes : kDefaultChunkSize;
}

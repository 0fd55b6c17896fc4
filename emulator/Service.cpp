/*
 * Answers the agent's queries as Windows-1251 XML and keeps the simulated accounts. Answer takes
 * the lock, authenticates blogin and bpass against FAccounts, and then, by the `cf` parameter,
 * calls the write* helpers, each of which appends elements through TXml before Finish converts the
 * text. List rows are computed from TRowRandom seeded per row or per day, so repeated requests
 * show the same rows without storing them. A serfing request issues a TVisit through writeSite,
 * and the next request carrying `sid` is checked by confirmVisit, which credits the account before
 * a new site is issued. The Set* methods change settings under the same lock from other threads.
 */
#include "Service.h"

#include "SiteCatalog.h"
#include "common/AnsiCodePage.h"
#include "platform/BuildConfig.h"
#include "protocol/md5.h"

#include <QDateTime>
#include <QUrl>

#include <algorithm>
#include <array>
#include <bitset>

namespace {

// Sent both when the login is unknown and when the password is wrong, so the two cases cannot be
// told apart.
const QString kWrongLogin = QStringLiteral("Неверный логин или пароль");

// The values of one list row, a pure function of the row's seed: the same row reads the same in every
// reply. SplitMix64, because seeding a Mersenne Twister per row made 100 000-row replies take seconds.
class TRowRandom
{
public:
    // The whole sequence depends only on the seed; two generators with the same seed give
    // identical values.
    explicit TRowRandom(quint64 seed) : FState(seed) {}
    // Takes the top 32 bits modulo the limit, so results lie in 0..limit-1; the limit must be
    // non-zero.
    quint32 bounded(quint32 limit) { return static_cast<quint32>((next() >> 32) % limit); }
    // The top 53 bits scaled by 2^-53 give a fraction in [0, 1), so the result lies in [0, limit).
    double bounded(double limit) { return double(next() >> 11) * 0x1.0p-53 * limit; }

private:
    // Each call advances the state by a fixed increment, then mixes it; the order of calls
    // therefore decides which value each draw gets.
    quint64 next()
    {
        quint64 z = (FState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    quint64 FState;
};

// Characters Windows-1251 can carry; anything else goes out as a character reference.
bool isAnsiCharacter(QChar c)
{
    // Built once, on first use, by decoding all 256 byte values with FromAnsi and marking every
    // character that comes out.
    static const std::bitset<65536> table = [] {
        std::bitset<65536> set;
        QByteArray all(256, '\0');
        for (int i = 0; i < 256; ++i)
            all[i] = static_cast<char>(i);
        for (const QChar ch : FromAnsi(all))
            set.set(ch.unicode());
        return set;
    }();
    return table.test(c.unicode());
}

// Money is kept in hundred-thousandths. 485855 gives "4.85855", 12000 gives "0.12" after the
// trailing zeros of "12000" are chopped, and 100000 gives "1".
QString moneyText(qint64 units)
{
    const qint64 whole = units / 100000;
    qint64 fraction = std::abs(units % 100000);
    QString text = QString::number(whole);
    // Integer division truncates toward zero, so -50000 has whole part 0, and "0" carries no sign;
    // the minus is added by hand, giving "-0.5".
    if (units < 0 && whole == 0)
        text.prepend(QLatin1Char('-'));
    if (fraction != 0) {
        QString digits = QString::number(fraction).rightJustified(5, QLatin1Char('0'));
        while (digits.endsWith(QLatin1Char('0')))
            digits.chop(1);
        text += QLatin1Char('.') + digits;
    }
    return text;
}

// With 12 significant digits and 'g' format, 27.4 prints as "27.4" and 1250 as "1250", with no
// trailing zeros.
QString numberText(double value)
{
    return QString::number(value, 'g', 12);
}

// Rounds to hundredths, so sums such as 0.5 + 0.25 print as "0.75" and not as a long binary
// fraction.
double round2(double value)
{
    return std::round(value * 100.0) / 100.0;
}

// Seconds since 1970 of the local wall clock: the service counts its dates that way.
qint64 localSeconds(const QDateTime& time)
{
    // Adding the UTC offset gives a count that, read as UTC, shows the local wall-clock time.
    return time.toSecsSinceEpoch() + time.offsetFromUtc();
}

qint64 nowLocalSeconds()
{
    return localSeconds(QDateTime::currentDateTime());
}

// Local seconds of a date's midnight.
qint64 dayStart(const QDate& date)
{
    // The midnight is built as UTC, which under the localSeconds convention is exactly the local
    // midnight of that date.
    return QDateTime(date, QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
}

const QStringList& loginStems()
{
    // Thirty-two stems, with ё, № and Latin names, and pairs differing only in case ("Алёна" and
    // "алёна", "alex" and "Alex").
    static const QStringList stems = {
        QStringLiteral("Алёна"),         QStringLiteral("Пётр_Смирнов"), QStringLiteral("Семён"),
        QStringLiteral("ёжик_в_тумане"), QStringLiteral("Фёдор"),        QStringLiteral("Артём"),
        QStringLiteral("Королёва"),      QStringLiteral("Лёха"),         QStringLiteral("Настёна"),
        QStringLiteral("Дмитрий"),       QStringLiteral("olga_k"),       QStringLiteral("Серёга"),
        QStringLiteral("Клуб№7"),        QStringLiteral("Ксения"),       QStringLiteral("Max_Power"),
        QStringLiteral("Михаил"),        QStringLiteral("Тёма"),         QStringLiteral("алёна"),
        QStringLiteral("Jenya"),         QStringLiteral("Надежда"),      QStringLiteral("Владимир"),
        QStringLiteral("Зоя"),           QStringLiteral("Юлия"),         QStringLiteral("Светлана"),
        QStringLiteral("Сергей"),        QStringLiteral("Игорь"),        QStringLiteral("Наталья"),
        QStringLiteral("Ёлка2009"),      QStringLiteral("Андрей"),       QStringLiteral("Татьяна"),
        QStringLiteral("alex"),          QStringLiteral("Alex"),
    };
    return stems;
}

QString memberLogin(quint32 index)
{
    const QStringList& stems = loginStems();
    const auto count = static_cast<quint32>(stems.size());
    const QString& stem = stems.at(static_cast<qsizetype>(index % count));
    // The first 32 indices use a bare stem, and later ones add the round number: index 4 gives
    // "Фёдор" and index 36 gives "Фёдор_1".
    return index < count ? stem : stem + QLatin1Char('_') + QString::number(index / count);
}

const QStringList& newsTitles()
{
    // Short enough for the news line of the main window.
    static const QStringList titles = {
        QStringLiteral("Биржа кредитов: комиссия снижена"),
        QStringLiteral("Итоги конкурса рефералов за месяц"),
        QStringLiteral("Новая версия агента: серфинг быстрее"),
        QStringLiteral("Профилактика сервера в ночь на субботу"),
        QStringLiteral("Повышены расценки на серфинг"),
        QStringLiteral("Ёлочная акция: двойные бонусы"),
        QStringLiteral("Открыт раздел «Вопросы и ответы»"),
        QStringLiteral("Выплаты теперь за 24 часа"),
    };
    return titles;
}

// Chosen by site id modulo 4 in writeSite, so a site always gets the same agent string.
const std::array<const char*, 4> kUserAgents = {
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
    "Safari/537.36",
    "Mozilla/5.0 (Windows NT 6.1; rv:52.0) Gecko/20100101 Firefox/52.0",
    "Opera/9.80 (Windows NT 6.1; U; ru) Presto/2.12.388 Version/12.16",
    "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1; Trident/4.0)",
};

// The catalogue is searched before the hostile sites; nullptr when no site has the id.
const TSiteInfo* siteById(quint32 id)
{
    for (const QList<TSiteInfo>* list : {&SiteCatalog(), &HostileSites()}) {
        for (const TSiteInfo& site : *list) {
            if (site.Id == id)
                return &site;
        }
    }
    return nullptr;
}

QString hostOf(const QString& base)
{
    const QUrl url(base);
    // A base with no host falls back to a fixed loopback address.
    return url.host().isEmpty() ? QStringLiteral("127.0.0.2") : url.host();
}

} // namespace

// Builds one reply: the declaration, the envelope and `ver`, then whatever the kind adds.
class TService::TXml
{
public:
    using TAttrs = std::initializer_list<std::pair<const char*, QString>>;

    // The declaration announces windows-1251 and Finish converts with ToAnsi, so everything
    // appended must be representable there; escape takes care of that.
    TXml()
    {
        FOut.reserve(4096);
        FOut += QLatin1String("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<response>\r\n<ver>1</ver>\r\n");
    }
    // Empty writes a self-closing element. Open leaves the element open until the caller's
    // matching Close; nesting is not checked.
    void Empty(const char* name, TAttrs attrs) { start(name, attrs, true); }
    void Open(const char* name, TAttrs attrs = {}) { start(name, attrs, false); }
    void Close(const char* name) { FOut += QLatin1String("</") + QLatin1String(name) + QLatin1String(">\r\n"); }
    // The content is escaped exactly like attribute values.
    void Text(const char* name, const QString& text)
    {
        FOut += QLatin1Char('<') + QLatin1String(name) + QLatin1Char('>');
        escape(text);
        FOut += QLatin1String("</") + QLatin1String(name) + QLatin1String(">\r\n");
    }
    // Called before long lists so the text does not reallocate over and over while rows are
    // appended.
    void Reserve(qsizetype size) { FOut.reserve(size); }
    // Closes `response` and converts the whole text once; anything appended afterwards would land
    // after the closing tag.
    QByteArray Finish()
    {
        FOut += QLatin1String("</response>\r\n");
        return ToAnsi(FOut);
    }

private:
    // Attributes are written in the order given, each value inside double quotes.
    void start(const char* name, TAttrs attrs, bool empty)
    {
        FOut += QLatin1Char('<') + QLatin1String(name);
        for (const auto& [key, value] : attrs) {
            FOut += QLatin1Char(' ') + QLatin1String(key) + QLatin1String("=\"");
            escape(value);
            FOut += QLatin1Char('"');
        }
        FOut += empty ? QLatin1String("/>\r\n") : QLatin1String(">\r\n");
    }
    // Markup characters become entities, control characters other than tab, LF and CR are dropped,
    // and characters outside Windows-1251 become decimal references; for example U+65E5 goes out
    // as "&#26085;".
    void escape(const QString& text)
    {
        for (const QChar c : text) {
            switch (c.unicode()) {
            case '&':
                FOut += QLatin1String("&amp;");
                break;
            case '<':
                FOut += QLatin1String("&lt;");
                break;
            case '>':
                FOut += QLatin1String("&gt;");
                break;
            case '"':
                FOut += QLatin1String("&quot;");
                break;
            default:
                if (c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r'))
                    break; // not allowed in XML 1.0
                if (isAnsiCharacter(c))
                    FOut += c;
                else
                    FOut += QLatin1String("&#") + QString::number(c.unicode()) + QLatin1Char(';');
            }
        }
    }

    QString FOut;
};

// A zero seed takes the clock, so random choices such as visit numbers repeat from run to run only
// with a non-zero seed.
TService::TService(TPictureStore& pictures, const TSettings& settings)
    : FPictures(pictures), FSettings(settings),
      FRandom(settings.Seed != 0 ? settings.Seed : static_cast<quint32>(QDateTime::currentMSecsSinceEpoch()))
{
    const QDate today = QDate::currentDate();

    // The demo account's balance of 485855 units is shown as "4.85855".
    TAccount demo;
    demo.Uid = 10457;
    demo.Login = DemoLogin();
    demo.PassDigest = MD5Hex(ToAnsi(u"demo"));
    demo.Balance = 485855;
    demo.Credits = 1250;
    demo.CountRef = settings.Referals;
    demo.Rate = 27.4;
    demo.CrBonus = 150;
    demo.PaidMail = 3;
    demo.Mail = 1;
    demo.Serfing = 5;
    demo.AutoSerfing = 8;
    demo.NewsId = 214;
    demo.NewsDate = today.addDays(-2);
    demo.Price1 = 0.85;
    demo.Price2 = 0.92;
    demo.CrBuy = {1, 10000};
    demo.CrSale = {3, 0.5};
    FAccounts.append(demo);

    // A second member with a Cyrillic login and password, for the encoding paths.
    TAccount alena = demo;
    alena.Uid = 20871;
    alena.Login = QStringLiteral("Алёна");
    // The password is converted to Windows-1251 before hashing, so the digest matches one computed
    // over the code-page bytes.
    alena.PassDigest = MD5Hex(ToAnsi(u"ёлка"));
    alena.Balance = 12000;
    alena.Credits = 40;
    alena.CountRef = 4;
    alena.Rate = 3.5;
    alena.CrBonus = 0;
    alena.PaidMail = 0;
    alena.Mail = 0;
    alena.CrBuy = {0, 0};
    alena.CrSale = {0, 0};
    FAccounts.append(alena);
}

// Each setter takes the lock because Answer reads the settings on the listeners' threads.
void TService::SetStory(bool on)
{
    std::lock_guard lock(FMutex);
    FSettings.Story = on;
}

void TService::SetUnreachable(bool on)
{
    std::lock_guard lock(FMutex);
    FSettings.Unreachable = on;
}

void TService::SetVisitTime(int seconds)
{
    std::lock_guard lock(FMutex);
    FSettings.VisitTime = seconds;
}

void TService::SetReferals(int count)
{
    std::lock_guard lock(FMutex);
    FSettings.Referals = count;
    // Only the first account, the demo one added first in the constructor, follows the setting.
    FAccounts.first().CountRef = count;
}

void TService::SetStatRows(int rows)
{
    std::lock_guard lock(FMutex);
    FSettings.StatRows = rows;
}

// "none" clears the hostile site, while an unknown kind or a negative count is rejected with
// nothing changed. A count of 0 keeps the site until it is changed again, and an empty `cf`
// applies it to both serfing modes.
bool TService::SetHostileSite(const QString& kind, int times, const QString& cf)
{
    const bool none = kind == QLatin1String("none");
    const TSiteInfo* site = none ? nullptr : FindHostileSite(kind);
    if ((!none && site == nullptr) || times < 0)
        return false;
    std::lock_guard lock(FMutex);
    FHostile = site;
    FHostileTimes = times;
    FHostileCf = cf;
    return true;
}

// The pending manual-mode answer for the login, compared without case; empty when no manual visit
// is active.
QString TService::SerfingAnswer(const QString& login)
{
    std::lock_guard lock(FMutex);
    for (const TAccount& account : FAccounts) {
        if (account.Login.compare(login, Qt::CaseInsensitive) == 0 && account.Visit[0].Active)
            return account.Visit[0].Num;
    }
    return {};
}

// The first account whose login matches decides: with a wrong digest the result is nullptr, even
// if a later account has the same login. The sent digest is lower-cased before it is compared.
TService::TAccount* TService::authenticate(const QString& login, const QString& digest)
{
    for (TAccount& account : FAccounts) {
        if (account.Login.compare(login, Qt::CaseInsensitive) == 0)
            return account.PassDigest == digest.toLower() ? &account : nullptr;
    }
    return nullptr;
}

// The lock is held for the whole reply, including drawing the number picture in writeSite. A
// missing blogin reads as an empty login and gets the wrong-login error.
QByteArray TService::Answer(const TQuery& query)
{
    std::lock_guard lock(FMutex);
    TXml xml;
    TAccount* account =
        authenticate(query.Params.value(QStringLiteral("blogin")), query.Params.value(QStringLiteral("bpass")));
    if (account == nullptr) {
        xml.Empty("info", {{"error", kWrongLogin}});
        return xml.Finish();
    }

    const QString cf = query.Params.value(QStringLiteral("cf"));
    if (cf.isEmpty()) {
        writeInfo(xml, *account);
        writeCounts(xml, *account, query);
        writeBanner(xml, account->BannerIndex, query);
    } else if (cf == QLatin1String("re")) {
        if (FSettings.Story)
            advanceStory(*account);
        writeInfo(xml, *account);
        writeCounts(xml, *account, query);
    } else if (cf == QLatin1String("banner")) {
        // Rotates the banner 0, 1, 2, 0; the reply carries only the new one.
        account->BannerIndex = (account->BannerIndex + 1) % TPictureStore::kBannerCount;
        writeInfo(xml, *account);
        writeBanner(xml, account->BannerIndex, query);
    } else if (cf == QLatin1String("ref")) {
        writeInfo(xml, *account);
        writeReferals(xml, *account);
    } else if (cf == QLatin1String("birjaref_stat")) {
        writeInfo(xml, *account);
        writeReferalBirg(xml, query);
    } else if (cf == QLatin1String("birjacr_stat")) {
        writeInfo(xml, *account);
        writeStatBirg(xml, query);
    } else if (cf == QLatin1String("serfing") || cf == QLatin1String("autoserfing")) {
        const bool autoMode = cf == QLatin1String("autoserfing");
        QString refusal;
        // A request with `sid` first confirms the pending visit. A refusal takes the place of a
        // new site, and the pending visit is gone either way.
        const bool confirming = query.Params.contains(QStringLiteral("sid"));
        if (confirming)
            refusal = confirmVisit(*account, autoMode, query);
        writeInfo(xml, *account); // after the credit, so that the balance shown has risen
        if (!refusal.isEmpty()) {
            xml.Empty("site", {{"error", refusal}});
        } else {
            writeSite(xml, *account, autoMode, query);
        }
    } else {
        xml.Empty("info", {{"error", QStringLiteral("Неизвестный запрос")}});
    }
    return xml.Finish();
}

// An eight-step cycle driven by StoryStep, one step per "re" request.
void TService::advanceStory(TAccount& a)
{
    std::uniform_int_distribution<int> coin(0, 1);
    switch (a.StoryStep++ % 8) {
    case 0:
        a.PaidMail += 1 + coin(FRandom);
        break;
    case 1:
        a.Mail += 1;
        break;
    case 2:
        a.Serfing += 3;
        break; // announced by the next update, which keeps it
    case 3:
        a.CountRef += 1;
        break;
    case 4:
        a.NewsId += 1;
        a.NewsDate = QDate::currentDate();
        break;
    case 5:
        if (a.CrBuy.Count > 0) {
            // Removes one bid's average amount: the demo's single bid for 10000 drops to 0 with
            // count 0, and 850 units are credited.
            a.CrBuy.Summ = std::max(0.0, a.CrBuy.Summ - a.CrBuy.Summ / a.CrBuy.Count);
            a.CrBuy.Count -= 1; // a sale bid was taken: credits sold
            a.Balance += 850;
        }
        a.AutoSerfing += 2;
        break;
    case 6:
        if (a.CrSale.Count > 0) {
            // With the demo's 3 bids totalling 0.5, one average of 0.1667 comes off, leaving 0.33
            // over 2 bids, and 500 credits are added.
            a.CrSale.Summ = round2(std::max(0.0, a.CrSale.Summ - a.CrSale.Summ / a.CrSale.Count));
            a.CrSale.Count -= 1; // a purchase bid was filled: credits bought
            a.Credits += 500;
        }
        if (a.PaidMail > 0)
            a.PaidMail -= 1; // the member read one
        break;
    default:
        a.CrBuy.Count += 2;
        a.CrBuy.Summ += 5000;
        a.CrSale.Count += 1;
        a.CrSale.Summ = round2(a.CrSale.Summ + 0.25);
        // Reprices the exchange: Price1 becomes 0.80 to 0.90, and Price2 comes out 0.05 to 0.10
        // above it.
        a.Price1 = round2(0.80 + 0.01 * std::uniform_int_distribution<int>(0, 10)(FRandom));
        a.Price2 = round2(a.Price1 + 0.05 + 0.01 * std::uniform_int_distribution<int>(0, 5)(FRandom));
        a.Mail = 0;
        break;
    }
}

// The balance goes out through moneyText and the fractional values through numberText.
void TService::writeInfo(TXml& xml, const TAccount& a) const
{
    xml.Empty("info", {{"uid", QString::number(a.Uid)},
                       {"cr", numberText(a.Credits)},
                       {"count_ref", QString::number(a.CountRef)},
                       {"rate", numberText(a.Rate)},
                       {"login", a.Login},
                       {"balance", moneyText(a.Balance)},
                       {"cr_bonus", numberText(a.CrBonus)}});
}

void TService::writeCounts(TXml& xml, const TAccount& a, const TQuery& query) const
{
    xml.Empty("paidmail", {{"count", QString::number(a.PaidMail)}});
    xml.Empty("mail", {{"count", QString::number(a.Mail)}});
    xml.Empty("serfing", {{"count", QString::number(a.Serfing)}});
    xml.Empty("autoserfing", {{"count", QString::number(a.AutoSerfing)}});
    const QStringList& titles = newsTitles();
    // The title is picked by id modulo the 8 titles; the demo's id 214 gives 214 % 8 = 6, "Открыт
    // раздел «Вопросы и ответы»".
    xml.Empty("news", {{"id", QString::number(a.NewsId)},
                       {"date", a.NewsDate.toString(QStringLiteral("dd.MM.yyyy"))},
                       {"name", titles.at(a.NewsId % titles.size())},
                       {"url", query.ServiceBase + QLatin1String("news/") + QString::number(a.NewsId)}});
    xml.Empty("birjacr", {{"price1", numberText(a.Price1)}, {"price2", numberText(a.Price2)}});
    xml.Empty("cr_buy", {{"count", QString::number(a.CrBuy.Count)}, {"summ", numberText(a.CrBuy.Summ)}});
    xml.Empty("cr_sale", {{"count", QString::number(a.CrSale.Count)}, {"summ", numberText(a.CrSale.Summ)}});
}

void TService::writeBanner(TXml& xml, int index, const TQuery& query) const
{
    // The index must be 0..2, because std::array::at throws std::out_of_range otherwise; Answer
    // keeps BannerIndex in that range.
    static const std::array<const char16_t*, TPictureStore::kBannerCount> alts = {
        u"Раскрутка сайта: 1000 посетителей за 1$",
        u"Биржа рефералов: покупайте активных рефералов",
        u"Оплачиваемые письма: читайте рекламу и зарабатывайте",
    };
    xml.Empty("banner", {{"img", query.ServiceBase + QLatin1String("banner/") + TPictureStore::BannerFileName(index)},
                         {"url", query.ServiceBase + QLatin1String("adv/") + QString::number(index + 1)},
                         {"alt", QString::fromUtf16(alts.at(static_cast<std::size_t>(index)))}});
}

void TService::writeReferals(TXml& xml, const TAccount& a) const
{
    // A negative referral count is treated as none; about 190 characters are reserved per row.
    const int count = std::max(0, a.CountRef);
    xml.Reserve(qsizetype(count) * 190 + 1024);
    xml.Open("referals", {{"count", QString::number(count)}});
    const qint64 now = nowLocalSeconds();
    for (int i = 0; i < count; ++i) {
        // The account id sits in the high 32 bits and the row index in the low ones, so row i
        // reads the same in every reply and differs between accounts. The values depend on the
        // order of the draws below, so reordering them changes every row.
        TRowRandom row(quint64(quint32(a.Uid)) << 32 | quint32(i));
        // Between 5 and 304 sent letters, of which 0 up to all were read.
        const quint32 sent = 5 + row.bounded(300u);
        const quint32 read = row.bounded(sent + 1);
        // Members joined over the last year, one after another; every one has been active in the last
        // two weeks, spread so that every row colour of the list shows.
        const qint64 spacing = std::clamp<qint64>(365 * 86400 / std::max(count, 1), 60, 10 * 86400);
        // Row 0 registered earliest. Every registration lies at least 15 days plus one spacing
        // back, so it always precedes the activity time, which lies within the last 14 days.
        const qint64 registered =
            now - 15 * 86400 - qint64(count - i) * spacing - qint64(row.bounded(quint32(spacing)));
        const qint64 active = now - static_cast<qint64>(row.bounded(14.0) * 86400.0);
        xml.Empty("referal", {{"login", memberLogin(static_cast<quint32>(i))},
                              {"count_ref1", QString::number(row.bounded(4u) == 0 ? row.bounded(12u) : 0u)},
                              {"send_mail", QString::number(sent)},
                              {"view_mail", QString::number(read)},
                              {"price", QString::number(10 + row.bounded(140u))},
                              {"online", QString::number(row.bounded(4u) == 0 ? 1 : 0)},
                              {"date_reg", QString::number(registered)},
                              {"date_akt", QString::number(active)}});
    }
    xml.Close("referals");
}

QList<qint64> TService::historyTimes(const TQuery& query, quint32 salt) const
{
    // Both dates must parse as dd.MM.yyyy and be in order; otherwise the list is empty.
    const QDate from = QDate::fromString(query.Params.value(QStringLiteral("d_f")), QStringLiteral("dd.MM.yyyy"));
    const QDate to = QDate::fromString(query.Params.value(QStringLiteral("d_t")), QStringLiteral("dd.MM.yyyy"));
    QList<qint64> times;
    if (!from.isValid() || !to.isValid() || from > to)
        return times;
    const qint64 start = dayStart(from);
    const qint64 end = dayStart(to) + 86399;
    if (FSettings.StatRows > 0) {
        const int rows = FSettings.StatRows;
        times.reserve(rows);
        // A fixed count of rows, spread evenly and listed newest first, with no regard for today.
        // With 2 rows over one day they fall 64799 and then 21599 seconds after midnight.
        for (int k = rows - 1; k >= 0; --k)
            times.append(start + static_cast<qint64>((double(end - start) * (k + 0.5)) / rows));
        return times;
    }
    // A few deals on some days, none in the future; the same day always shows the same deals.
    const QDate today = QDate::currentDate();
    const QDate last = std::min(to, today);
    // Goes back at most 3700 days, so a very wide range still yields a bounded list; days after
    // today get no deals.
    const QDate first = std::max(from, last.addDays(-3700));
    for (QDate day = last; day >= first; day = day.addDays(-1)) {
        TRowRandom gen(quint64(day.toJulianDay()) * 40503u + salt);
        // Each day has 0 deals with probability 2/6, 1 with 2/6, 2 with 1/6 and 3 with 1/6, seeded
        // by the day and the salt, so the two lists differ.
        const int deals = std::array<int, 6>{0, 0, 1, 1, 2, 3}[gen.bounded(6u)];
        QList<qint64> dayTimes;
        for (int k = 0; k < deals; ++k)
            dayTimes.append(dayStart(day) + 8 * 3600 + gen.bounded(15u * 3600u));
        std::sort(dayTimes.begin(), dayTimes.end(), std::greater<>());
        times += dayTimes;
    }
    return times;
}

void TService::writeReferalBirg(TXml& xml, const TQuery& query)
{
    const QList<qint64> times = historyTimes(query, 17u);
    xml.Reserve(times.size() * 90 + 1024);
    xml.Open("stat", {{"count", QString::number(times.size())}});
    for (qsizetype k = 0; k < times.size(); ++k) {
        // The row's values are seeded by its time, so the same deal reads the same in every reply.
        TRowRandom gen(quint64(times.at(k)) ^ 0x5bd1e995u);
        // Of the 20 kinds, 0 to 9 are status 1, 10 to 12 are removed with price 0, 13 to 17 are
        // sold with status 0, and 18 and 19 are status 2.
        const quint32 kind = gen.bounded(20u);
        int status = 1;
        double price = round2(0.05 + gen.bounded(2.45));
        if (kind >= 10 && kind < 13) {
            status = 0;
            price = 0; // removed from the exchange
        } else if (kind >= 13 && kind < 18) {
            status = 0; // sold
        } else if (kind >= 18) {
            status = 2;
        }
        xml.Empty("row", {{"date", QString::number(times.at(k))},
                          {"status", QString::number(status)},
                          {"login", memberLogin(gen.bounded(400u))},
                          {"price", numberText(price)}});
    }
    xml.Close("stat");
}

void TService::writeStatBirg(TXml& xml, const TQuery& query)
{
    const QList<qint64> times = historyTimes(query, 29u);
    xml.Reserve(times.size() * 90 + 1024);
    xml.Open("stat", {{"count", QString::number(times.size())}});
    for (qsizetype k = 0; k < times.size(); ++k) {
        TRowRandom gen(quint64(times.at(k)) ^ 0x9e3779b9u);
        // An amount of 100 to 20050 in steps of 50, and a rate of 0.80 to 1.20. The price is
        // amount times rate over 1000, so 1000 at 0.85 costs 0.85.
        const quint32 amount = 100 + 50 * gen.bounded(400u);
        const double tissa = round2(0.80 + 0.01 * gen.bounded(41u));
        xml.Empty("row", {{"date", QString::number(times.at(k))},
                          {"you", QString::number(gen.bounded(2u))},
                          {"type", QString::number(1 + gen.bounded(2u))},
                          {"amount", QString::number(amount)},
                          {"price", numberText(round2(amount * tissa / 1000.0))},
                          {"tissa", numberText(tissa)}});
    }
    xml.Close("stat");
}

QString TService::confirmVisit(TAccount& a, bool autoMode, const TQuery& query)
{
    // Manual visits sit in slot 0 and automatic ones in slot 1.
    TVisit& visit = a.Visit[autoMode ? 1 : 0];
    bool numeric = false;
    const quint32 siteId = query.Params.value(QStringLiteral("sid")).toUInt(&numeric, 10);
    const TVisit issued = visit;
    // Cleared before any check, so a second confirmation of the same visit always fails with the
    // first message.
    visit.Active = false; // a visit is confirmed once, right or wrong
    if (!numeric || !issued.Active || issued.SiteId != siteId)
        return QStringLiteral("Сайт не найден или просмотр уже засчитан");

    // In automatic mode the issued number is used, so only `rnd` has to match. In manual mode the
    // number sent is hashed, so a wrong pick with a matching code reaches the last check.
    const QString num = autoMode ? issued.Num : query.Params.value(QStringLiteral("num"));
    const QString label = autoMode ? BuildConfig::AutoSerfingTokenLabel() : BuildConfig::SerfingTokenLabel();
    // The text hashed is label, signed id, number and uid joined by colons, then converted to
    // Windows-1251 before MD5.
    const QString text = label + QLatin1Char(':') + QString::number(static_cast<qint32>(siteId)) + QLatin1Char(':') +
                         num + QLatin1Char(':') + QString::number(a.Uid);
    if (query.Params.value(QStringLiteral("rnd")) != MD5Hex(ToAnsi(text)))
        return QStringLiteral("Неверный код подтверждения просмотра");
    if (num != issued.Num)
        return QStringLiteral("Неверно выбрано число. Просмотр не засчитан");

    const TSiteInfo* site = siteById(siteId);
    // The site's price is turned into units, 0.0005 becoming 50; an unknown id earns that same
    // 0.0005.
    a.Balance += static_cast<qint64>(std::llround((site != nullptr ? site->Price : 0.0005) * 100000.0));
    a.Rate = std::round((a.Rate + 0.01) * 100.0) / 100.0;
    quint32& left = autoMode ? a.AutoSerfing : a.Serfing;
    // The counter counts down to 1 and then jumps back to 12 instead of reaching 0.
    left = left > 1 ? left - 1 : 12; // new advertisers arrive when the list runs out
    return {};
}

void TService::writeSite(TXml& xml, TAccount& a, bool autoMode, const TQuery& query)
{
    const QList<TSiteInfo>& sites = SiteCatalog();
    const int mode = autoMode ? 1 : 0;
    // A hostile site asked for takes the place of the catalogue's next one, whose turn waits.
    const TSiteInfo* hostile = nullptr;
    // The hostile site applies when no `cf` was set for it or the one set matches this request. A
    // positive count drops the site once it has been served that many times.
    if (FHostile != nullptr && (FHostileCf.isEmpty() || FHostileCf == query.Params.value(QStringLiteral("cf")))) {
        hostile = FHostile;
        if (FHostileTimes > 0 && --FHostileTimes == 0)
            FHostile = nullptr;
    }
    // Unless unreachable sites are enabled in the settings, the next site is skipped when it is
    // marked unreachable; only that one site is skipped.
    if (hostile == nullptr && !FSettings.Unreachable && sites.at(a.NextSite[mode] % sites.size()).Unreachable)
        a.NextSite[mode] = (a.NextSite[mode] + 1) % sites.size();
    const TSiteInfo& site = hostile != nullptr ? *hostile : sites.at(a.NextSite[mode] % sites.size());
    // A hostile site leaves NextSite alone, so the catalogue resumes where it was.
    if (hostile == nullptr)
        a.NextSite[mode] = (a.NextSite[mode] + 1) % sites.size();

    QString url;
    if (site.Unreachable) {
        // Port 1 on the sites host, so the address cannot be reached.
        url = QLatin1String("http://") + hostOf(query.SitesBase) + QLatin1String(":1/");
    } else {
        url = query.SitesBase + site.Slug + QLatin1Char('/');
        // Addresses with several keys come escaped twice in the service's replies.
        if (site.Redirects)
            url += QLatin1String("?utm_source=orbisto&amp;utm_medium=serfing");
        else if (site.Id > 0x7FFFFFFFu)
            url += QLatin1String("?ref=orbisto&lang=ru");
    }

    // Issuing a new site replaces any visit still pending in this mode.
    TVisit& visit = a.Visit[mode];
    visit.Active = true;
    visit.SiteId = site.Id;
    QString numText;
    QByteArray picture;
    if (autoMode) {
        // Automatic mode: a six-digit number, sent as is, with no picture.
        visit.Num = QString::number(std::uniform_int_distribution<int>(100000, 999999)(FRandom));
        numText = visit.Num;
    } else {
        // Manual mode: five distinct numbers from 10 to 99 are listed as "a,b,c,d,e", and the
        // picture shows the one that must be picked.
        std::uniform_int_distribution<int> twoDigits(10, 99);
        QList<int> candidates;
        while (candidates.size() < 5) {
            const int n = twoDigits(FRandom);
            if (!candidates.contains(n))
                candidates.append(n);
        }
        const int answer = candidates.at(std::uniform_int_distribution<int>(0, 4)(FRandom));
        visit.Num = QString::number(answer);
        QStringList texts;
        for (const int n : candidates)
            texts.append(QString::number(n));
        numText = texts.join(QLatin1Char(','));
        picture = FPictures.NumberJpeg(answer);
    }

    const bool confirmed = query.Params.contains(QStringLiteral("sid"));
    // Reached with `sid` only when the confirmation succeeded, since a refusal returns earlier in
    // Answer.
    const QString info = confirmed ? QStringLiteral("Просмотр засчитан. Следующий сайт загружается...") : QString();
    const QString referer =
        site.Slug == QLatin1String("books")
            ? QString() // some advertisers ask for no referer at all
            : QLatin1String("http://www.orbisto.local/") +
                  (autoMode ? QLatin1String("autoserfing.php?sid=") : QLatin1String("serfing.php?sid=")) +
                  QString::number(site.Id);
    if (info.isEmpty())
        xml.Open("site");
    else
        xml.Open("site", {{"info", info}});
    // Integers travel as signed 32-bit text; an id above 2^31 therefore reads as a negative number.
    xml.Text("id", QString::number(static_cast<qint32>(site.Id)));
    xml.Text("time", QString::number(FSettings.VisitTime));
    if (!autoMode)
        xml.Text("timer", QStringLiteral("1"));
    xml.Text("name", site.Title);
    xml.Text("url", url);
    xml.Text("num", numText);
    if (!autoMode)
        xml.Text("img", QString::fromLatin1(picture.toBase64()));
    xml.Text("useragent", QString::fromLatin1(kUserAgents.at(site.Id % kUserAgents.size())));
    xml.Text("referer", referer);
    xml.Close("site");
}

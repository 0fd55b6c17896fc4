/*
 * Builds two fixed lists of demo advertising sites, each once on first use. SiteCatalog holds the
 * ordinary sites, each with its own title, slogan, theme colour, paragraphs, pictures, counter id
 * and price, plus a few per-site flags. HostileSites holds the special kinds: a "huge" page, three
 * variants copied from it by hostileLike, then whatever BrowserAttackSites supplies. The lookups
 * scan these lists linearly and return pointers into the static lists, which live until the
 * program ends.
 */
#include "SiteCatalog.h"

#include "BrowserAttacks.h"

namespace {

// Sites are appended in a fixed order, so each keeps the same index in the returned list on every
// run.
QList<TSiteInfo> buildCatalog()
{
    QList<TSiteInfo> sites;

    TSiteInfo mebel;
    mebel.Id = 1047;
    mebel.Slug = QStringLiteral("mebel");
    mebel.Title = QStringLiteral("Мебельная фабрика «Уютный дом» — мебель от производителя");
    mebel.Slogan = QStringLiteral("Мебель для дома и офиса от производителя");
    mebel.Theme = QColor(0x8B, 0x5A, 0x2B);
    mebel.Paragraphs = {
        QStringLiteral("Фабрика «Уютный дом» уже 15 лет выпускает корпусную и мягкую мебель из массива берёзы и "
                       "сосны. Мы работаем без посредников, поэтому цены ниже рыночных на 20–30%."),
        QStringLiteral("Бесплатная доставка по городу при заказе от 15 000 рублей, сборка в день доставки. "
                       "Гарантия на всю продукцию — 3 года."),
        QStringLiteral("Изготовим шкаф-купе, кухню или детскую по вашим размерам за 10 рабочих дней. "
                       "Замерщик приедет в удобное для вас время."),
    };
    mebel.Pictures = {{QStringLiteral("header.jpg"), QStringLiteral("Уютный дом")},
                      {QStringLiteral("sofa.png"), QStringLiteral("Диван «Комфорт»")},
                      {QStringLiteral("table.png"), QStringLiteral("Стол «Классика»")}};
    mebel.CounterId = 12345;
    mebel.Price = 0.0005;
    sites.append(mebel);

    TSiteInfo tour;
    tour.Id = 1183;
    tour.Slug = QStringLiteral("tour");
    tour.Title = QStringLiteral("Турагентство «Солнечный берег» — горящие туры");
    tour.Slogan = QStringLiteral("Горящие туры на море от 9 900 рублей");
    tour.Theme = QColor(0x1E, 0x88, 0xE5);
    tour.Paragraphs = {
        QStringLiteral("Турция, Египет, Таиланд и Черноморское побережье: более 300 отелей с проверенными "
                       "отзывами туристов. Подберём тур под ваш бюджет за 15 минут."),
        QStringLiteral("Раннее бронирование со скидкой до 40%. Рассрочка без переплат на 6 месяцев."),
        QStringLiteral("Оформляем визы, страховки и трансферы. Работаем без выходных с 9:00 до 21:00."),
    };
    tour.Pictures = {{QStringLiteral("header.jpg"), QStringLiteral("Солнечный берег")},
                     {QStringLiteral("sea.jpg"), QStringLiteral("Анталья, 7 ночей")},
                     {QStringLiteral("mountains.png"), QStringLiteral("Домбай, горнолыжный тур")}};
    tour.CounterId = 20417;
    tour.Price = 0.0004;
    sites.append(tour);

    TSiteInfo english;
    // 3000000001 exceeds 2147483647, so read as signed 32-bit it becomes 3000000001 − 4294967296 =
    // −1294967296.
    english.Id = 3000000001u; // above 2^31: `sid` and the token must disagree on its sign
    english.Slug = QStringLiteral("english");
    english.Title = QStringLiteral("Школа английского языка «Лингва» — первый урок бесплатно");
    english.Slogan = QStringLiteral("Заговорите по-английски за 3 месяца");
    english.Theme = QColor(0x43, 0xA0, 0x47);
    english.Paragraphs = {
        QStringLiteral("Занятия в мини-группах до 6 человек и индивидуально, очно и по скайпу. "
                       "Преподаватели с международными сертификатами CELTA и DELTA."),
        QStringLiteral("Подготовка к экзаменам IELTS, TOEFL и ЕГЭ. Разговорный клуб с носителем языка по "
                       "субботам."),
        QStringLiteral("Запишитесь на бесплатный пробный урок и получите учебник в подарок!"),
    };
    english.Pictures = {{QStringLiteral("header.jpg"), QStringLiteral("Лингва")},
                        {QStringLiteral("class.png"), QStringLiteral("Урок в мини-группе")}};
    english.CounterId = 30981;
    english.Price = 0.0006;
    sites.append(english);

    TSiteInfo promo;
    promo.Id = 1290;
    promo.Slug = QStringLiteral("promo");
    promo.Title = QStringLiteral("Весенняя распродажа бытовой техники — скидки до 50%");
    promo.Slogan = QStringLiteral("Скидки до 50% на бытовую технику");
    promo.Theme = QColor(0xFF, 0x8F, 0x00);
    promo.Paragraphs = {
        QStringLiteral("Холодильники, стиральные машины и пылесосы ведущих марок по ценам прошлого года. "
                       "Количество товара ограничено!"),
        QStringLiteral("Ваша персональная скидка сохранена в браузере и действует 7 дней."),
    };
    promo.Pictures = {{QStringLiteral("header.jpg"), QStringLiteral("Распродажа")},
                      {QStringLiteral("fridge.png"), QStringLiteral("Холодильник −35%")}};
    promo.CounterId = 41260;
    // In this catalogue only promo sets Redirects.
    promo.Redirects = true;
    promo.Price = 0.0005;
    sites.append(promo);

    TSiteInfo books;
    books.Id = 1302;
    books.Slug = QStringLiteral("books");
    books.Title = QStringLiteral("Книжный интернет-магазин «Читай-ка»");
    books.Slogan = QStringLiteral("Более 200 000 книг с доставкой по всей России");
    books.Theme = QColor(0xC6, 0x28, 0x28);
    books.Paragraphs = {
        QStringLiteral("Художественная литература, учебники, детские книги и ёлочные календари на 2025 год. "
                       "Новинки появляются каждый день."),
        QStringLiteral("Доставка почтой, курьером и в пункты выдачи. Бонусные баллы за каждую покупку."),
    };
    books.Pictures = {{QStringLiteral("header.jpg"), QStringLiteral("Читай-ка")},
                      {QStringLiteral("book1.png"), QStringLiteral("«Мастер и Маргарита»")},
                      {QStringLiteral("book2.png"), QStringLiteral("«Тихий Дон»")}};
    books.CounterId = 0; // a page without the counter block
    books.Price = 0.0003;
    sites.append(books);

    TSiteInfo stroy;
    stroy.Id = 1411;
    stroy.Slug = QStringLiteral("stroy");
    stroy.Title = QStringLiteral("Стройбаза «Кирпичик» — полный прайс-лист");
    stroy.Slogan = QStringLiteral("Всё для стройки и ремонта со склада в Москве");
    stroy.Theme = QColor(0x55, 0x6B, 0x2F);
    stroy.Paragraphs = {
        QStringLiteral("Кирпич, блоки, сухие смеси, кровля и утеплитель. Цены обновляются каждое утро; "
                       "ниже весь прайс-лист склада."),
    };
    stroy.Pictures = {{QStringLiteral("header.jpg"), QStringLiteral("Кирпичик")}};
    stroy.CounterId = 52718;
    // Only stroy sets PriceListRows, here 40000 rows.
    stroy.PriceListRows = 40000;
    stroy.Price = 0.0004;
    sites.append(stroy);

    // motor gets no Slug, theme, paragraphs or pictures. Because its slug is empty, FindSiteBySlug
    // can never return it.
    TSiteInfo motor;
    motor.Id = 1377;
    motor.Title = QStringLiteral("Автосервис «Мотор» — ремонт любой сложности");
    motor.Unreachable = true;
    motor.Price = 0.0005;
    sites.append(motor);

    return sites;
}

// A hostile site like `base`, under another kind; an empty slogan keeps the base's.
TSiteInfo hostileLike(const TSiteInfo& base, quint32 id, const QString& kind, const QString& title,
                      const QString& slogan = {})
{
    // The copy keeps base's theme, pictures and paragraphs. Slug and Hostile both become `kind`,
    // so FindHostileSite can find the copy by that kind.
    TSiteInfo site = base;
    site.Id = id;
    site.Slug = site.Hostile = kind;
    site.Title = title;
    if (!slogan.isEmpty())
        site.Slogan = slogan;
    return site;
}

QList<TSiteInfo> buildHostileSites()
{
    // huge sets no paragraphs; only the header picture is given.
    TSiteInfo huge;
    huge.Id = 1913;
    huge.Slug = huge.Hostile = QStringLiteral("huge");
    huge.Title = QStringLiteral("Оптовый склад «Гигант» — весь ассортимент на одной странице");
    huge.Slogan = QStringLiteral("Полный каталог склада: миллионы позиций");
    huge.Theme = QColor(0x6A, 0x1B, 0x9A);
    huge.Pictures = {{QStringLiteral("header.jpg"), QStringLiteral("Гигант")}};
    // The variants take the ids 1913–1916 in turn. huge-announced passes no slogan, so it keeps
    // huge's slogan.
    QList<TSiteInfo> sites{
        huge,
        hostileLike(huge, 1914, QStringLiteral("huge-announced"),
                    QStringLiteral("Оптовый склад «Гигант» — прайс-лист одним файлом")),
        hostileLike(huge, 1915, QStringLiteral("trickle"),
                    QStringLiteral("Дачный посёлок «Тихий час» — участки у реки"),
                    QStringLiteral("Страница грузится медленно, как и положено на даче")),
        hostileLike(huge, 1916, QStringLiteral("redirect-loop"), QStringLiteral("Акция дня — переходите по ссылке"),
                    QStringLiteral("Вас перенаправят на лучшее предложение")),
    };
    // The browser-attack sites come after the four above. FindHostileSite returns the first match,
    // so an entry reusing one of these kinds would never be found.
    sites.append(BrowserAttackSites());
    return sites;
}

} // namespace

const QList<TSiteInfo>& SiteCatalog()
{
    // A function-local static is initialised once, on the first call, and that initialisation is
    // thread-safe in C++11. Every later call returns the same list, so the pointers handed out by
    // FindSiteBySlug stay valid.
    static const QList<TSiteInfo> catalog = buildCatalog();
    return catalog;
}

const TSiteInfo* FindSiteBySlug(const QString& slug)
{
    for (const TSiteInfo& site : SiteCatalog()) {
        // Skipping empty slugs keeps an empty query from matching motor.
        if (!site.Slug.isEmpty() && site.Slug == slug)
            return &site;
    }
    return nullptr;
}

const QList<TSiteInfo>& HostileSites()
{
    // Built lazily in the same way as the catalogue, so pointers from FindHostileSite stay valid
    // too.
    static const QList<TSiteInfo> sites = buildHostileSites();
    return sites;
}

const TSiteInfo* FindHostileSite(const QString& kind)
{
    for (const TSiteInfo& site : HostileSites()) {
        // Matching is on Hostile, not Slug; "huge-announced" finds the copy with id 1914.
        if (site.Hostile == kind)
            return &site;
    }
    return nullptr;
}

// tarvo-line's answers against real databases (SQLite files and the
// tests' PostgreSQL server), driven without a socket: the counts equal
// tarvo-cli --report's, the CSV export is its CSV, bad parameters get 400,
// the token rules hold, hostile names stay text, and the database is asked
// at most once a second.
#include "AccessToken.h"
#include "LineApi.h"
#include "LineData.h"
#include "LineFixture.h"
#include "ProductionReport.h"
#include "TestDatabase.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// tarvo-cli --db LOCATION ARGS..., its standard output.
QByteArray report(const QString &location, const QStringList &arguments)
{
    QProcess cli;
    cli.start(QStringLiteral(TARVO_CLI), QStringList{QStringLiteral("--db"), location} + arguments);
    if (!cli.waitForFinished(30000) || cli.exitCode() != 0)
        qWarning() << "tarvo-cli:" << cli.readAllStandardError();
    return cli.readAllStandardOutput();
}

// The rows of a table of tarvo-cli --report: label → devices, passed, failed
// (a yield column after them, "95.8 %" or "-", is left out).
QMap<QString, QList<qint64>> reportTable(const QByteArray &text, const QString &title)
{
    QMap<QString, QList<qint64>> rows;
    bool inside = false;
    bool yield = false;
    for (const QString &line : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        if (line.startsWith(title + QLatin1Char(' '))) {
            inside = true;
            yield = line.contains(QLatin1String("Yield"));
            continue;
        }
        if (!inside)
            continue;
        if (line.trimmed().isEmpty())
            break;
        QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (yield)
            words.resize(words.size() - (words.last() == QLatin1String("%") ? 2 : 1));
        rows.insert(words.mid(0, words.size() - 3).join(QLatin1Char(' ')),
                    {words[words.size() - 3].toLongLong(), words[words.size() - 2].toLongLong(), words.last().toLongLong()});
    }
    return rows;
}

QMap<QString, QList<qint64>> apiTable(const QJsonArray &list, const QString &key)
{
    QMap<QString, QList<qint64>> rows;
    for (const QJsonValue &v : list) {
        const QJsonObject o = v.toObject();
        rows.insert(o.value(key).toString(), {o.value(QStringLiteral("devices")).toInteger(),
                                             o.value(QStringLiteral("passed")).toInteger(),
                                             o.value(QStringLiteral("failed")).toInteger()});
    }
    return rows;
}

QJsonObject jsonOf(const LineResponse &r)
{
    return QJsonDocument::fromJson(r.body).object();
}

const QString Hostile = QStringLiteral("<script>window.pwned=1</script>\"'&<b>");

} // namespace

class tst_LineApi : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void countsEqualReport_data() { TestDatabase::addBackendRows(); }
    void countsEqualReport();
    void recordsAndHours_data() { TestDatabase::addBackendRows(); }
    void recordsAndHours();
    void benchTiles_data() { TestDatabase::addBackendRows(); }
    void benchTiles();
    void refusals();
    void tokenRules();
    void onlyThisMachineWithoutToken();
    void hostileNamesStayText_data() { TestDatabase::addBackendRows(); }
    void hostileNamesStayText();
    void askedAtMostOnceASecond();
    void readOnly_data() { TestDatabase::addBackendRows(); }
    void readOnly();
    void quietBenchIsGone_data() { TestDatabase::addBackendRows(); }
    void quietBenchIsGone();
    void serverRestartedUnderIt();

private:
    // A database with records of two days, two jobs, a failure at verify,
    // a retired number; opened as tarvo-line opens it.
    QString staged(const QString &backend);
    std::unique_ptr<TestDatabase> m_databases;
    std::unique_ptr<ProductionDatabase> m_reader;
    std::unique_ptr<LineData> m_data;
    std::unique_ptr<LineApi> m_api;
    void serve(const QString &location, const AccessToken &token = AccessToken());
    LineResponse get(const QString &path, const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        return m_api->handle(LineRequest::get(path, headers));
    }
};

void tst_LineApi::init()
{
    m_api.reset();
    m_data.reset();
    m_reader.reset();
    m_databases = std::make_unique<TestDatabase>();
}

void tst_LineApi::serve(const QString &location, const AccessToken &token)
{
    m_api.reset();
    m_data.reset();
    m_reader = std::make_unique<ProductionDatabase>(DatabaseLocation::parse(location));
    QString error;
    QVERIFY2(m_reader->open(&error, ProductionDatabase::OpenMode::Existing), qPrintable(error));
    m_data = std::make_unique<LineData>(*m_reader);
    m_api = std::make_unique<LineApi>(*m_data, token);
}

QString tst_LineApi::staged(const QString &backend)
{
    const QString location = m_databases->fresh(backend);
    LineFixture line(location);
    QString error;
    if (!line.open(&error))
        qFatal("%s", qPrintable(error));
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime yesterday = now.addDays(-1);
    QList<LineFixture::Device> devices(7);
    devices[0].time = yesterday;
    devices[1].time = yesterday;
    devices[1].failedStep = QStringLiteral("verify");
    devices[2].job = QStringLiteral("romcheck");
    devices[2].device = QStringLiteral("AT89C55");
    devices[3].lot = QStringLiteral("L2");
    devices[4].failedStep = QStringLiteral("erase");
    devices[4].host = QStringLiteral("bench-2");
    devices[5].host = QStringLiteral("bench-2");
    devices[6].job = QStringLiteral("งานทดสอบ");
    quint64 serial = 1000;
    for (LineFixture::Device &d : devices) {
        d.serial = serial++;
        if (!line.add(d, &error))
            qFatal("%s", qPrintable(error));
    }
    if (!line.retire(QStringLiteral("blink"), QStringLiteral("scrapped after verify"), &error))
        qFatal("%s", qPrintable(error));
    return location;
}

void tst_LineApi::countsEqualReport()
{
    QFETCH(QString, backend);
    const QString location = staged(backend);
    serve(location);
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    for (const QString &since : {QString(), today}) {
        const QStringList sinceArguments = since.isEmpty() ? QStringList() : QStringList{QStringLiteral("--since"), since};
        const QByteArray text = report(location, QStringList{QStringLiteral("--report")} + sinceArguments);
        const LineResponse answer = get(since.isEmpty() ? QStringLiteral("/api/summary")
                                                         : QStringLiteral("/api/summary?since=") + since);
        QCOMPARE(answer.status, 200);
        const QJsonObject summary = jsonOf(answer);
        QCOMPARE(apiTable(summary.value(QStringLiteral("byDay")).toArray(), QStringLiteral("day")), reportTable(text, QStringLiteral("Day")));
        QCOMPARE(apiTable(summary.value(QStringLiteral("byDevice")).toArray(), QStringLiteral("device")),
                 reportTable(text, QStringLiteral("Device")));
        const QJsonObject total = summary.value(QStringLiteral("total")).toObject();
        const QRegularExpressionMatch all = QRegularExpression(QStringLiteral("\\nAll +(\\d+) +(\\d+) +(\\d+)")).match(QString::fromUtf8(text));
        QVERIFY2(all.hasMatch(), text.constData());
        QCOMPARE(total.value(QStringLiteral("devices")).toInteger(), all.captured(1).toLongLong());
        QCOMPARE(total.value(QStringLiteral("passed")).toInteger(), all.captured(2).toLongLong());
        QCOMPARE(total.value(QStringLiteral("failed")).toInteger(), all.captured(3).toLongLong());
        QCOMPARE(total.value(QStringLiteral("devices")).toInteger(), since.isEmpty() ? 7 : 5);

        // The export is the report's CSV, byte for byte.
        const LineResponse csv = get(since.isEmpty() ? QStringLiteral("/export.csv") : QStringLiteral("/export.csv?since=") + since);
        QCOMPARE(csv.status, 200);
        QCOMPARE(csv.body, report(location, QStringList{QStringLiteral("--report"), QStringLiteral("--csv")} + sinceArguments));
    }
    // Today by job and lot, and the steps that failed.
    const QJsonObject today_ = jsonOf(get(QStringLiteral("/api/summary?since=") + today));
    const QMap<QString, QList<qint64>> jobLots = [&] {
        QMap<QString, QList<qint64>> rows;
        for (const QJsonValue &v : today_.value(QStringLiteral("byJobLot")).toArray())
            rows.insert(v[QStringLiteral("job")].toString() + QLatin1Char('/') + v[QStringLiteral("lot")].toString(),
                        {v[QStringLiteral("passed")].toInteger(), v[QStringLiteral("failed")].toInteger()});
        return rows;
    }();
    const QMap<QString, QList<qint64>> expected{{QStringLiteral("blink/L1"), {1, 1}},
                                                {QStringLiteral("blink/L2"), {1, 0}},
                                                {QStringLiteral("romcheck/L1"), {1, 0}},
                                                {QStringLiteral("งานทดสอบ/L1"), {1, 0}}};
    QCOMPARE(jobLots, expected);
    const QJsonArray steps = today_.value(QStringLiteral("failedSteps")).toArray();
    QCOMPARE(steps.size(), 1);
    QCOMPARE(steps[0][QStringLiteral("step")].toString(), QStringLiteral("erase"));
    QCOMPARE(steps[0][QStringLiteral("devices")].toInteger(), 1);
    // A job's summary counts only it.
    const QJsonObject romcheck = jsonOf(get(QStringLiteral("/api/summary?job=romcheck")));
    QCOMPARE(romcheck.value(QStringLiteral("total"))[QStringLiteral("devices")].toInteger(), 1);
    // The retired numbers are the line's, whatever the summary is of.
    QCOMPARE(romcheck.value(QStringLiteral("retired")), today_.value(QStringLiteral("retired")));
    const QJsonArray retired = today_.value(QStringLiteral("retired")).toArray();
    QCOMPARE(retired.size(), 1);
    QCOMPARE(retired[0][QStringLiteral("sequence")].toString(), QStringLiteral("blink"));
    QCOMPARE(retired[0][QStringLiteral("number")].toString(), QStringLiteral("5000"));
    QCOMPARE(retired[0][QStringLiteral("reason")].toString(), QStringLiteral("scrapped after verify"));
}

void tst_LineApi::recordsAndHours()
{
    QFETCH(QString, backend);
    serve(staged(backend));
    // Newest first, as many as asked.
    const QJsonArray latest = jsonOf(get(QStringLiteral("/api/records?limit=3"))).value(QStringLiteral("records")).toArray();
    QCOMPARE(latest.size(), 3);
    QCOMPARE(latest[0][QStringLiteral("serial")].toString(), QStringLiteral("1006"));
    QCOMPARE(latest[2][QStringLiteral("serial")].toString(), QStringLiteral("1004"));
    QCOMPARE(jsonOf(get(QStringLiteral("/api/records"))).value(QStringLiteral("records")).toArray().size(), 7);
    const QJsonArray l2 = jsonOf(get(QStringLiteral("/api/records?lot=L2"))).value(QStringLiteral("records")).toArray();
    QCOMPARE(l2.size(), 1);
    QCOMPARE(l2[0][QStringLiteral("serial")].toString(), QStringLiteral("1003"));

    // The last 24 hours: one entry an hour, today's five devices in them.
    const QJsonArray hours = jsonOf(get(QStringLiteral("/api/hours"))).value(QStringLiteral("hours")).toArray();
    QVERIFY2(hours.size() >= 24 && hours.size() <= 25, qPrintable(QString::number(hours.size())));
    qint64 passed = 0, failed = 0;
    for (const QJsonValue &h : hours) {
        passed += h[QStringLiteral("passed")].toInteger();
        failed += h[QStringLiteral("failed")].toInteger();
    }
    QCOMPARE(passed, 4);
    QCOMPARE(failed, 1);
    const LineResponse svg = get(QStringLiteral("/hours.svg?t=17"));
    QCOMPARE(svg.status, 200);
    QCOMPARE(svg.contentType, QByteArray("image/svg+xml"));
    // The bars' titles add up to the same devices.
    qint64 drawnPassed = 0, drawnFailed = 0;
    QRegularExpressionMatchIterator titles =
        QRegularExpression(QStringLiteral("(\\d+) passed, (\\d+) failed")).globalMatch(QString::fromUtf8(svg.body));
    while (titles.hasNext()) {
        const QRegularExpressionMatch title = titles.next();
        drawnPassed += title.captured(1).toLongLong();
        drawnFailed += title.captured(2).toLongLong();
    }
    QCOMPARE(drawnPassed, 4);
    QCOMPARE(drawnFailed, 1);
}

void tst_LineApi::benchTiles()
{
    QFETCH(QString, backend);
    const QString location = staged(backend);
    LineFixture line(location);
    QString error;
    QVERIFY2(line.open(&error), qPrintable(error));
    BenchRow running;
    running.host = QStringLiteral("bench-1");
    running.portEntry = QStringLiteral("Com1");
    running.state = QString::fromLatin1(BenchBoard::Running);
    running.command = QStringLiteral("erase program verify");
    running.devices = 12;
    running.job = QStringLiteral("blink");
    running.lot = QStringLiteral("L1");
    running.step = QStringLiteral("verify");
    running.text = QStringLiteral("Verify........Fail:01A3");
    QVERIFY2(line.setBench(running, &error), qPrintable(error));
    BenchRow waiting = running;
    waiting.host = QStringLiteral("bench-2");
    waiting.state = QString::fromLatin1(BenchBoard::Waiting);
    waiting.step.clear();
    waiting.text.clear();
    QVERIFY2(line.setBench(waiting, &error), qPrintable(error));
    serve(location);

    const QJsonArray benches = jsonOf(get(QStringLiteral("/api/benches"))).value(QStringLiteral("benches")).toArray();
    QCOMPARE(benches.size(), 2);
    const QJsonObject one = benches[0].toObject();
    QCOMPARE(one.value(QStringLiteral("state")).toString(), QStringLiteral("running"));
    QCOMPARE(one.value(QStringLiteral("gone")).toBool(), false);
    QCOMPARE(one.value(QStringLiteral("devices")).toInteger(), 12);
    // Today on bench-1: devices 2, 3, 6 passed (the failure was yesterday).
    QCOMPARE(one.value(QStringLiteral("today"))[QStringLiteral("devices")].toInteger(), 3);
    QCOMPARE(one.value(QStringLiteral("today"))[QStringLiteral("yield")].toDouble(), 100.0);
    const QJsonObject two = benches[1].toObject();
    QCOMPARE(two.value(QStringLiteral("today"))[QStringLiteral("devices")].toInteger(), 2);
    QCOMPARE(two.value(QStringLiteral("today"))[QStringLiteral("yield")].toDouble(), 50.0);

    // The page: states in words as well as colour.
    const QByteArray page = get(QStringLiteral("/")).body;
    QVERIFY(page.contains("Running erase program verify (device 12)"));
    QVERIFY(page.contains("Waiting for the operator"));
    QVERIFY(page.contains("Verify........Fail:01A3"));

    // A command's text is shown as it is, marks like %1 included.
    running.host = QStringLiteral("bench-3");
    running.command = QStringLiteral("program %1 %2");
    running.devices = 3;
    QVERIFY2(line.setBench(running, &error), qPrintable(error));
    serve(location);
    QVERIFY(get(QStringLiteral("/")).body.contains("Running program %1 %2 (device 3)"));
}

void tst_LineApi::refusals()
{
    serve(staged(QStringLiteral("sqlite")));
    const struct
    {
        const char *path;
        int status;
    } cases[] = {
        {"/api/summary?since=yesterday", 400},
        {"/api/summary?since=2026-12-01%27%20OR%20%271%27=%271", 400},
        {"/api/records?limit=0", 400},
        {"/api/records?limit=1001", 400},
        {"/api/records?limit=abc", 400},
        {"/api/records?limit=5&limit=6", 400},
        {"/api/benches?since=2026-12-01", 400},
        {"/api/hours?since=2000-01-01", 400},
        {"/api/hours?limit=5", 400},
        {"/api/summary?orderBy=host", 400},
        {"/export.csv?job=x", 400},
        {"/api/nothing", 404},
        {"/../etc/passwd", 404},
        {"/api/records?limit=1000", 200},
        {"/api/hours?since=2026-12-01T00:00%2B07:00", 200},
    };
    for (const auto &c : cases) {
        const LineResponse r = get(QString::fromLatin1(c.path));
        QVERIFY2(r.status == c.status, qPrintable(QStringLiteral("%1: %2 %3").arg(QLatin1String(c.path)).arg(r.status).arg(QString::fromUtf8(r.body))));
        if (r.status >= 400) {
            QCOMPARE(r.contentType, QByteArray("application/json"));
            QVERIFY(!jsonOf(r).value(QStringLiteral("error")).toString().isEmpty());
        }
    }
    // The hours' span is counted in whole UTC hours, by the handler as by
    // the query: a minute into the hour before the first is refused (400),
    // not found out by the database (503).
    const QDateTime utc = QDateTime::currentDateTimeUtc();
    const QDateTime hour(utc.date(), QTime(utc.time().hour(), 0), Qt::UTC);
    const auto hoursSince = [this](const QDateTime &since) {
        return get(QStringLiteral("/api/hours?since=") + since.toString(Qt::ISODate));
    };
    const qint64 back = ProductionReport::MaxHours - 1;
    QCOMPARE(hoursSince(hour.addSecs(-back * 3600 - 60)).status, 400);
    const LineResponse oldest = hoursSince(hour.addSecs(-back * 3600));
    QCOMPARE(oldest.status, 200);
    QVERIFY(jsonOf(oldest).value(QStringLiteral("hours")).toArray().size() >= ProductionReport::MaxHours);
    const QString longJob = QStringLiteral("/api/summary?job=") + QString(5000, QLatin1Char('x'));
    QCOMPARE(get(longJob).status, 400);
    // More records than an export takes at once: refused, not cut short.
    m_api->setMostExported(6);
    const LineResponse tooMany = get(QStringLiteral("/export.csv"));
    QCOMPARE(tooMany.status, 413);
    QVERIFY(jsonOf(tooMany).value(QStringLiteral("error")).toString().contains(QLatin1String("7 records")));
    QCOMPARE(get(QStringLiteral("/export.csv?since=") + QDate::currentDate().toString(Qt::ISODate)).status, 200);
    LineRequest post = LineRequest::get(QStringLiteral("/api/summary"));
    post.method = "POST";
    QCOMPARE(m_api->handle(post).status, 405);
}

void tst_LineApi::tokenRules()
{
    AccessToken token;
    QString error;
    QVERIFY(token.set("line-token-0123456789", &error));
    serve(staged(QStringLiteral("sqlite")), token);
    for (const char *path : {"/", "/api/benches", "/api/summary", "/api/records", "/api/hours", "/hours.svg", "/export.csv", "/line.js"}) {
        const LineResponse refused = get(QString::fromLatin1(path));
        QCOMPARE(refused.status, 401);
        QVERIFY(!refused.body.contains("Verify"));
        QCOMPARE(get(QString::fromLatin1(path), {{"Authorization", "Bearer line-token-0123456789"}}).status, 200);
        QCOMPARE(get(QString::fromLatin1(path), {{"Authorization", "Bearer line-token-012345678X"}}).status, 401);
    }
    QCOMPARE(get(QStringLiteral("/login?token=wrong-token-0123456789")).status, 401);
    const LineResponse login = get(QStringLiteral("/login?token=line-token-0123456789"));
    QCOMPARE(login.status, 303);
    QByteArray cookie;
    for (const auto &h : login.headers)
        if (h.first == "Set-Cookie")
            cookie = h.second.left(h.second.indexOf(';'));
    QCOMPARE(cookie, QByteArray("tarvo_line_token=line-token-0123456789"));
    QCOMPARE(get(QStringLiteral("/api/summary"), {{"Cookie", cookie}}).status, 200);
    QCOMPARE(get(QStringLiteral("/api/summary"), {{"Cookie", "tarvo_line_token=line-token-01234567"}}).status, 401);
    // With the token, any name the server is reached by will do.
    QCOMPARE(get(QStringLiteral("/api/summary"), {{"Host", "line.example:8040"}, {"Cookie", cookie}}).status, 200);
}

// Without a token, only a request to this machine's own name is answered:
// a page elsewhere whose name now points at 127.0.0.1 gets nothing.
void tst_LineApi::onlyThisMachineWithoutToken()
{
    serve(staged(QStringLiteral("sqlite")));
    for (const char *host : {"localhost:8040", "127.0.0.1:8040", "127.0.0.2", "[::1]:8040", "LOCALHOST"})
        QVERIFY2(get(QStringLiteral("/api/summary"), {{"Host", host}}).status == 200, host);
    for (const char *host : {"attacker.example:8040", "localhost.attacker.example", "10.0.0.5:8040", "[::]:8040", "127.0.0.1.nip.io",
                             "[::1", "[::1]junk"})
        QVERIFY2(get(QStringLiteral("/api/summary"), {{"Host", host}}).status == 403, host);
}

void tst_LineApi::hostileNamesStayText()
{
    QFETCH(QString, backend);
    const QString location = m_databases->fresh(backend);
    LineFixture line(location);
    QString error;
    QVERIFY2(line.open(&error), qPrintable(error));
    LineFixture::Device d;
    d.host = Hostile;
    d.port = QStringLiteral("Com1\"><img src=x onerror=alert(1)>");
    d.job = QStringLiteral("งาน '\"<i>");
    d.lot = QStringLiteral("{{records}}");
    d.operatorName = Hostile;
    d.file = QStringLiteral("C:\\fw\\<b>.hex");
    QVERIFY2(line.add(d, &error), qPrintable(error));
    BenchRow row;
    row.host = Hostile;
    row.portEntry = QStringLiteral("Com1");
    row.state = QStringLiteral("<failed>");
    row.text = Hostile;
    row.job = d.job;
    row.lot = d.lot;
    QVERIFY2(line.setBench(row, &error), qPrintable(error));
    QVERIFY2(line.retire(Hostile, Hostile, &error), qPrintable(error));
    serve(location);

    const QByteArray page = get(QStringLiteral("/")).body;
    QVERIFY(!page.contains("<script>window"));
    QVERIFY(!page.contains("<img src=x"));
    QVERIFY(!page.contains("<i>"));
    QVERIFY(!page.contains("<b>"));
    QVERIFY(!page.contains("<failed>"));
    QVERIFY(page.contains("&lt;script&gt;window.pwned=1&lt;/script&gt;&quot;&#39;&amp;&lt;b&gt;"));
    QVERIFY(page.contains(QStringLiteral("งาน &#39;&quot;&lt;i&gt;").toUtf8()));
    // A name that looks like the template's marks stays that name.
    QVERIFY(page.contains("{{records}}"));
    QCOMPARE(page.count("<script"), 1);
    // The JSON keeps the names as they are; the browser escapes them as it inserts them.
    const QJsonArray records = jsonOf(get(QStringLiteral("/api/records"))).value(QStringLiteral("records")).toArray();
    QCOMPARE(records[0][QStringLiteral("host")].toString(), Hostile);
}

void tst_LineApi::askedAtMostOnceASecond()
{
    const QString location = staged(QStringLiteral("sqlite"));
    serve(location);
    LineFixture line(location);
    QString error;
    QVERIFY2(line.open(&error), qPrintable(error));
    const auto devices = [this] {
        return jsonOf(get(QStringLiteral("/api/summary"))).value(QStringLiteral("total"))[QStringLiteral("devices")].toInteger();
    };
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(devices(), 7);
    QVERIFY2(line.add(LineFixture::Device(), &error), qPrintable(error));
    // Within the second the answer kept is given again.
    const qint64 cached = devices();
    if (clock.elapsed() < LineData::CacheMs)
        QCOMPARE(cached, 7);
    QTRY_COMPARE_WITH_TIMEOUT(devices(), 8, 5000);
    QVERIFY(clock.elapsed() >= LineData::CacheMs);
}

void tst_LineApi::readOnly()
{
    QFETCH(QString, backend);
    serve(staged(backend));
    QString error;
    QVERIFY(!m_reader->execute(QStringLiteral("DELETE FROM tarvo_records"), {}, &error));
    QVERIFY(!m_reader->execute(QStringLiteral("CREATE TABLE x (y INTEGER)"), {}, &error));
    QCOMPARE(jsonOf(get(QStringLiteral("/api/summary"))).value(QStringLiteral("total"))[QStringLiteral("devices")].toInteger(), 7);
}

// A bench whose row has been quiet for an hour shows as gone, with when
// it was last heard from; a stopped one said so and is never gone.
void tst_LineApi::quietBenchIsGone()
{
    QFETCH(QString, backend);
    const QString location = staged(backend);
    LineFixture line(location);
    QString error;
    QVERIFY2(line.open(&error), qPrintable(error));
    BenchRow row;
    row.host = QStringLiteral("bench-9");
    row.portEntry = QStringLiteral("Com1");
    row.state = QString::fromLatin1(BenchBoard::Waiting);
    QVERIFY2(line.setBench(row, &error), qPrintable(error));
    row.portEntry = QStringLiteral("Com2");
    row.state = QString::fromLatin1(BenchBoard::Stopped);
    QVERIFY2(line.setBench(row, &error), qPrintable(error));
    // The hour goes by in the row's own clock.
    TestDatabase::scalar(location, QStringLiteral("UPDATE tarvo_benches SET changed_ms = changed_ms - 3600000"), &error);
    serve(location);
    const QJsonArray benches = jsonOf(get(QStringLiteral("/api/benches"))).value(QStringLiteral("benches")).toArray();
    QCOMPARE(benches.size(), 2);
    QCOMPARE(benches[0][QStringLiteral("gone")].toBool(), true);
    QCOMPARE(benches[1][QStringLiteral("gone")].toBool(), false);
    const QByteArray page = get(QStringLiteral("/")).body;
    QVERIFY(page.contains("class=\"tile gone\""));
    QVERIFY(page.contains("Gone: not heard from since"));
    QVERIFY(page.contains("class=\"tile stopped\""));
}

// The database server stops under tarvo-line: its answers say so (503,
// with the driver's text), and once the server is back it answers again
// without a restart of its own.
void tst_LineApi::serverRestartedUnderIt()
{
    QTemporaryDir serverDir(QStringLiteral("/tmp/tarvo-pgl-XXXXXX"));
    TestServer server(serverDir.path());
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    TestDatabase::usePasswordsOf(server.dir());
    const QString location = TestDatabase::postgresLocation(server.dir(), QStringLiteral("tarvo"));
    LineFixture line(location);
    QVERIFY2(line.open(&error), qPrintable(error));
    QVERIFY2(line.add(LineFixture::Device(), &error), qPrintable(error));
    serve(location);
    QCOMPARE(get(QStringLiteral("/api/summary")).status, 200);

    QVERIFY2(server.crash(&error), qPrintable(error));
    QTest::qWait(LineData::CacheMs + 100);
    const LineResponse down = get(QStringLiteral("/api/summary"));
    QCOMPARE(down.status, 503);
    QVERIFY(!jsonOf(down).value(QStringLiteral("error")).toString().isEmpty());
    QCOMPARE(get(QStringLiteral("/")).status, 503);

    QVERIFY2(server.resume(&error), qPrintable(error));
    const LineResponse up = get(QStringLiteral("/api/summary"));
    QCOMPARE(up.status, 200);
    QCOMPARE(jsonOf(up).value(QStringLiteral("total"))[QStringLiteral("devices")].toInteger(), 1);
}

QTEST_GUILESS_MAIN(tst_LineApi)
#include "tst_LineApi.moc"

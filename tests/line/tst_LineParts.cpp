// The dashboard's parsers of outside input and its escaping, on their own:
// the listen address, the command line, the token and its headers, the
// query parameters, the HTML and the chart.
#include "AccessToken.h"
#include "HourChart.h"
#include "HtmlText.h"
#include "LineHttp.h"
#include "LineOptions.h"
#include "LineParameters.h"
#include "ListenAddress.h"

#include <QTemporaryDir>
#include <QTest>

class tst_LineParts : public QObject
{
    Q_OBJECT

private slots:
    void listenAddress_data();
    void listenAddress();
    void optionsRefuseOpenAddressWithoutToken();
    void optionsRefuseMistakes_data();
    void optionsRefuseMistakes();
    void tokenFromHeaders();
    void hostNamesThisMachine_data();
    void hostNamesThisMachine();
    void tokenFileRules();
    void parameters_data();
    void parameters();
    void escaping();
    void chartStacksAndLabels();
};

void tst_LineParts::listenAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("local");
    QTest::addColumn<int>("port");
    QTest::newRow("loopback") << "127.0.0.1:8040" << true << true << 8040;
    QTest::newRow("loopback, other") << "127.0.0.2:1" << true << true << 1;
    QTest::newRow("localhost") << "localhost:0" << true << true << 0;
    QTest::newRow("any") << "0.0.0.0:8040" << true << false << 8040;
    QTest::newRow("lan") << "10.0.5.7:65535" << true << false << 65535;
    QTest::newRow("ipv6 loopback") << "[::1]:8040" << true << true << 8040;
    QTest::newRow("ipv6 any") << "[::]:80" << true << false << 80;
    QTest::newRow("ipv6 bare") << "::1:8040" << false << false << 0;
    QTest::newRow("no port") << "127.0.0.1" << false << false << 0;
    QTest::newRow("empty port") << "127.0.0.1:" << false << false << 0;
    QTest::newRow("port too big") << "127.0.0.1:65536" << false << false << 0;
    QTest::newRow("port signed") << "127.0.0.1:+80" << false << false << 0;
    QTest::newRow("port blank") << "127.0.0.1: 80" << false << false << 0;
    QTest::newRow("name") << "line-pc:8040" << false << false << 0;
    QTest::newRow("empty host") << ":8040" << false << false << 0;
    QTest::newRow("brackets on ipv4") << "[127.0.0.1]:8040" << false << false << 0;
    QTest::newRow("half bracket") << "[::1:8040" << false << false << 0;
    QTest::newRow("scope") << "[fe80::1%eth0]:80" << false << false << 0;
}

void tst_LineParts::listenAddress()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const ListenAddress address = ListenAddress::parse(text);
    QCOMPARE(address.isValid(), valid);
    if (!valid) {
        QVERIFY(address.error().contains(text));
        return;
    }
    QFETCH(bool, local);
    QFETCH(int, port);
    QCOMPARE(address.isLocal(), local);
    QCOMPARE(int(address.port()), port);
    // What is shown parses back to the same place.
    const ListenAddress again = ListenAddress::parse(address.text(address.port()));
    QCOMPARE(again.address(), address.address());
    QCOMPARE(again.port(), address.port());
}

void tst_LineParts::optionsRefuseOpenAddressWithoutToken()
{
    LineOptions o = LineOptions::parse({QStringLiteral("--db"), QStringLiteral("line.db")});
    QVERIFY2(o.error.isEmpty(), qPrintable(o.error));
    QCOMPARE(o.listen.address(), QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(o.listen.port(), ListenAddress::DefaultPort);

    o = LineOptions::parse({QStringLiteral("--db"), QStringLiteral("line.db"), QStringLiteral("--listen"), QStringLiteral("0.0.0.0:8040")});
    QVERIFY(o.error.contains(QLatin1String("--token-file")));
    o = LineOptions::parse({QStringLiteral("--db=line.db"), QStringLiteral("--listen=[::]:8040")});
    QVERIFY(o.error.contains(QLatin1String("--token-file")));
    o = LineOptions::parse({QStringLiteral("--db=line.db"), QStringLiteral("--listen=0.0.0.0:8040"), QStringLiteral("--token-file=t")});
    QVERIFY2(o.error.isEmpty(), qPrintable(o.error));
    QCOMPARE(o.tokenFile, QStringLiteral("t"));
}

void tst_LineParts::optionsRefuseMistakes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no db") << QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:1")};
    QTest::newRow("db without value") << QStringList{QStringLiteral("--db")};
    QTest::newRow("unknown") << QStringList{QStringLiteral("--db"), QStringLiteral("x"), QStringLiteral("--port")};
    QTest::newRow("twice") << QStringList{QStringLiteral("--db"), QStringLiteral("x"), QStringLiteral("--db"), QStringLiteral("y")};
    QTest::newRow("bad listen") << QStringList{QStringLiteral("--db"), QStringLiteral("x"), QStringLiteral("--listen"), QStringLiteral("8040")};
    QTest::newRow("value on a flag") << QStringList{QStringLiteral("--help=yes")};
}

void tst_LineParts::optionsRefuseMistakes()
{
    QFETCH(QStringList, arguments);
    QVERIFY(!LineOptions::parse(arguments).error.isEmpty());
}

void tst_LineParts::tokenFromHeaders()
{
    AccessToken token;
    QString error;
    QVERIFY(token.set("s3cret-token-0123456789", &error));
    const auto request = [](QByteArray name, QByteArray value) {
        return LineRequest::get(QStringLiteral("/"), {{name, value}});
    };
    QVERIFY(!token.admits(LineRequest::get(QStringLiteral("/"))));
    QVERIFY(token.admits(request("Authorization", "Bearer s3cret-token-0123456789")));
    QVERIFY(token.admits(request("authorization", "bearer   s3cret-token-0123456789 ")));
    QVERIFY(!token.admits(request("Authorization", "Bearer s3cret-token-012345678")));
    QVERIFY(!token.admits(request("Authorization", "Bearer s3cret-token-01234567890")));
    QVERIFY(!token.admits(request("Authorization", "Basic s3cret-token-0123456789")));
    QVERIFY(!token.admits(request("Authorization", "Bearer")));
    QVERIFY(token.admits(request("Cookie", "a=1; tarvo_line_token=s3cret-token-0123456789; b=2")));
    QVERIFY(token.admits(request("Cookie", "tarvo_line_token=\"s3cret-token-0123456789\"")));
    QVERIFY(!token.admits(request("Cookie", "xtarvo_line_token=s3cret-token-0123456789")));
    QVERIFY(!token.admits(request("Cookie", "tarvo_line_token=")));
    // A wrong bearer is not rescued by a right cookie: the header says who asks.
    QVERIFY(!token.admits(LineRequest::get(QStringLiteral("/"), {{"Authorization", "Bearer wrong-token-wrong-token"},
                                                                 {"Cookie", "tarvo_line_token=s3cret-token-0123456789"}})));
    QVERIFY(token.cookieHeader().startsWith("tarvo_line_token=s3cret-token-0123456789;"));
    QVERIFY(token.cookieHeader().contains("HttpOnly"));

    // Without a token (this machine only) everyone is admitted.
    QVERIFY(AccessToken().admits(LineRequest::get(QStringLiteral("/"))));
}

void tst_LineParts::hostNamesThisMachine_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<bool>("local");
    QTest::newRow("none") << QByteArray() << true;
    QTest::newRow("localhost") << QByteArray("localhost:8040") << true;
    QTest::newRow("any case, blanks") << QByteArray(" LocalHost ") << true;
    QTest::newRow("loopback") << QByteArray("127.0.0.2") << true;
    QTest::newRow("ipv6") << QByteArray("[::1]:8040") << true;
    QTest::newRow("ipv6 without port") << QByteArray("[::1]") << true;
    QTest::newRow("empty port") << QByteArray("localhost:") << true;
    QTest::newRow("blank") << QByteArray(" ") << false;
    QTest::newRow("open bracket") << QByteArray("[::1") << false;
    QTest::newRow("after the bracket") << QByteArray("[::1]junk") << false;
    QTest::newRow("port not digits") << QByteArray("[::1]:80x") << false;
    QTest::newRow("two brackets") << QByteArray("[::1]]") << false;
    QTest::newRow("name then port words") << QByteArray("localhost:evil") << false;
    QTest::newRow("two ports") << QByteArray("127.0.0.1:80:81") << false;
    QTest::newRow("ipv6 bare") << QByteArray("::1") << false;
    QTest::newRow("any address") << QByteArray("[::]:8040") << false;
    QTest::newRow("other name") << QByteArray("localhost.attacker.example") << false;
    QTest::newRow("loopback-like name") << QByteArray("127.0.0.1.nip.io") << false;
}

void tst_LineParts::hostNamesThisMachine()
{
    QFETCH(QByteArray, host);
    QFETCH(bool, local);
    QCOMPARE(LineRequest::namesThisMachine(host), local);
}

void tst_LineParts::tokenFileRules()
{
    QTemporaryDir dir;
    const auto write = [&](const QByteArray &text) {
        QFile file(dir.filePath(QStringLiteral("token")));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text);
        return file.fileName();
    };
    AccessToken token;
    QString error;
    QVERIFY2(token.load(write("  abcdefghijklmnop0123 \nsecond line\n"), &error), qPrintable(error));
    QVERIFY(token.matches("abcdefghijklmnop0123"));
    QVERIFY(!token.load(write("short\n"), &error));
    QVERIFY(!token.load(write("\n"), &error));
    QVERIFY(!token.load(write("abcdefghijklmnop;0123\n"), &error));
    QVERIFY(!token.load(write("abcdefghijklmnop 0123\n"), &error));
    QVERIFY(!token.load(write(QByteArray(600, 'a')), &error));
    QVERIFY(!token.load(dir.filePath(QStringLiteral("missing")), &error));
    QVERIFY(error.contains(QLatin1String("missing")));
}

void tst_LineParts::parameters_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("valid");
    QTest::newRow("none") << "" << true;
    QTest::newRow("day") << "since=2026-12-01" << true;
    QTest::newRow("time") << "since=2026-12-01T14:00" << true;
    QTest::newRow("time with zone") << "since=2026-12-01T14:00%2B07:00" << true;
    QTest::newRow("limit bounds") << "limit=1000&job=a" << true;
    QTest::newRow("thai job") << "job=%E0%B8%87%E0%B8%B2%E0%B8%99&lot=%27%3B%20DROP%20TABLE%20x" << true;
    QTest::newRow("bad day") << "since=2026-13-01" << false;
    QTest::newRow("words") << "since=yesterday" << false;
    QTest::newRow("empty since") << "since=" << false;
    QTest::newRow("injection in since") << "since=2026-12-01%27%20OR%201%3D1" << false;
    QTest::newRow("limit 0") << "limit=0" << false;
    QTest::newRow("limit 1001") << "limit=1001" << false;
    QTest::newRow("limit negative") << "limit=-5" << false;
    QTest::newRow("limit text") << "limit=ten" << false;
    QTest::newRow("limit float") << "limit=1e3" << false;
    QTest::newRow("limit huge") << "limit=99999999999999999999" << false;
    QTest::newRow("unknown") << "sort=time" << false;
    QTest::newRow("twice") << "limit=5&limit=6" << false;
    QTest::newRow("long job") << QStringLiteral("job=") + QString(201, QLatin1Char('j')) << false;
}

void tst_LineParts::parameters()
{
    QFETCH(QString, query);
    QFETCH(bool, valid);
    LineParameters p;
    QString error;
    const QStringList all{QStringLiteral("since"), QStringLiteral("limit"), QStringLiteral("job"), QStringLiteral("lot")};
    QCOMPARE(LineParameters::parse(QUrlQuery(query), all, &p, &error), valid);
    QCOMPARE(error.isEmpty(), valid);
    if (QByteArray(QTest::currentDataTag()) == "thai job") {
        QCOMPARE(p.job, QStringLiteral("งาน"));
        QCOMPARE(p.lot, QStringLiteral("'; DROP TABLE x"));
    }
    // A parameter another path takes is refused here.
    QVERIFY(!LineParameters::parse(QUrlQuery(QStringLiteral("limit=5")), {QStringLiteral("since")}, &p, &error));
}

void tst_LineParts::escaping()
{
    QCOMPARE(HtmlText::escape(QStringLiteral("<script>alert(\"x\")</script> & 'q'")),
             QStringLiteral("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &#39;q&#39;"));
    QCOMPARE(HtmlText::escape(QStringLiteral("สายการผลิต")), QStringLiteral("สายการผลิต"));
    QCOMPARE(HtmlText::escape(QStringLiteral("&amp;")), QStringLiteral("&amp;amp;"));
}

void tst_LineParts::chartStacksAndLabels()
{
    const QString svg = HourChart::svg({{QStringLiteral("08:00"), 8, 2}, {QStringLiteral("09:00"), 0, 0},
                                        {QStringLiteral("<10>"), 0, 5}});
    // Scale top 10: 8 passed is 80 % of the plot, the 2 failed sit on them.
    QVERIFY(svg.contains(QLatin1String("08:00: 8 passed, 2 failed")));
    QCOMPARE(svg.count(QLatin1String("class=\"passed\"")), 1);
    QCOMPARE(svg.count(QLatin1String("class=\"failed\"")), 2);
    QVERIFY(svg.contains(QLatin1String("&lt;10&gt;")));
    QVERIFY(!svg.contains(QLatin1String("<10>")));
    QVERIFY(svg.contains(QLatin1String(">10</text>")));
    QVERIFY(svg.contains(QLatin1String("height=\"139.2\"")));
    QVERIFY(svg.contains(QLatin1String("height=\"34.8\"")));
    QVERIFY(svg.contains(QLatin1String("height=\"87.0\"")));
    // An empty day still draws its axis, its zero line and legend; so does
    // a day of one device an hour (scale top 1: no middle line).
    for (const QList<HourChart::Bar> &bars : {QList<HourChart::Bar>{}, QList<HourChart::Bar>{{QStringLiteral("08:00"), 1, 0}}}) {
        const QString chart = HourChart::svg(bars);
        QVERIFY(chart.contains(QLatin1String("passed</text>")));
        QVERIFY(chart.contains(QLatin1String(">0</text>")));
        QVERIFY(chart.contains(QLatin1String(">1</text>")));
        QCOMPARE(chart.count(QLatin1String("stroke=\"#ccc\"")), 2);
        QCOMPARE(chart.count(QLatin1String("class=\"passed\"")), bars.size());
    }
    QCOMPARE(svg.count(QLatin1String("stroke=\"#ccc\"")), 3);
}

QTEST_GUILESS_MAIN(tst_LineParts)
#include "tst_LineParts.moc"

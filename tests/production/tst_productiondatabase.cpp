// The production database: locations, the schema on first use and its
// version, faults with the driver's text, and a lost connection retried.
#include "DatabaseLocation.h"
#include "ProductionDatabase.h"
#include "TestDatabase.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using Kind = DatabaseLocation::Kind;

class TestProductionDatabase : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    TestDatabase databases;

private slots:
    void initTestCase()
    {
        QVERIFY2(!TestDatabase::sharedServer().isEmpty(), "TARVO_TEST_PG_DIR is not set: run under CTest");
        TestDatabase::usePasswordsOf(TestDatabase::sharedServer());
    }

    void locations_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        // host|port|user|database, or the file, or a piece of the error
        QTest::addColumn<QString>("expected");
        auto pg = int(Kind::Postgres);
        QTest::newRow("file") << "/var/lib/line/records.db" << int(Kind::Sqlite) << "/var/lib/line/records.db";
        QTest::newRow("relative file with colon") << "c:records.db" << int(Kind::Sqlite) << "c:records.db";
        QTest::newRow("server") << "postgresql://bench@db.line.local/production" << pg << "db.line.local|-1|bench|production";
        QTest::newRow("port") << "postgres://bench@db:5433/p" << pg << "db|5433|bench|p";
        QTest::newRow("ipv6") << "postgresql://bench@[::1]:5433/p" << pg << "::1|5433|bench|p";
        QTest::newRow("socket as host") << "postgresql://bench@%2Ftmp%2Fpg/p" << pg << "/tmp/pg|-1|bench|p";
        QTest::newRow("socket as query") << "postgresql:///p?host=/run/postgresql&port=5434" << pg << "/run/postgresql|5434||p";
        QTest::newRow("password") << "postgresql://bench:secret@db/p" << int(Kind::Invalid) << ".pgpass";
        QTest::newRow("password query") << "postgresql://bench@db/p?password=x" << int(Kind::Invalid) << ".pgpass";
        // Refused before anything else, and never shown whatever else is wrong.
        QTest::newRow("password, no database") << "postgresql://tarvo:S3cretPw@dbhost" << int(Kind::Invalid) << ".pgpass";
        QTest::newRow("password, bad port") << "postgresql://tarvo:S3cretPw@dbhost:99999/p" << int(Kind::Invalid) << ".pgpass";
        QTest::newRow("password with ?") << "postgresql://tarvo:S3c?ret@db/p" << int(Kind::Invalid) << ".pgpass";
        QTest::newRow("password with / and @") << "postgresql://tarvo:S3/c@ret@db/p" << int(Kind::Invalid) << ".pgpass";
        QTest::newRow("password, unknown setting") << "postgresql://db/p?sslmod=x&PassWord=S3cretPw" << int(Kind::Invalid)
                                                   << ".pgpass";
        QTest::newRow("no database") << "postgresql://bench@db/" << int(Kind::Invalid) << "names no database";
        QTest::newRow("bad port") << "postgresql://db:99999/p" << int(Kind::Invalid) << "99999";
        QTest::newRow("unknown setting") << "postgresql://db/p?sslmod=require" << int(Kind::Invalid) << "sslmod";
        QTest::newRow("other scheme") << "mysql://db/p" << int(Kind::Invalid) << "\"mysql\"";
        QTest::newRow("empty") << "" << int(Kind::Invalid) << "empty";
    }
    void locations()
    {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(QString, expected);
        const DatabaseLocation location = DatabaseLocation::parse(text);
        QCOMPARE(int(location.kind()), kind);
        if (location.kind() == Kind::Sqlite)
            QCOMPARE(location.filePath(), expected);
        else if (location.kind() == Kind::Postgres)
            QCOMPARE(QStringList({location.host(), QString::number(location.port()), location.user(), location.databaseName()})
                         .join(QLatin1Char('|')),
                     expected);
        else
            QVERIFY2(location.error().contains(expected), qPrintable(location.error()));
        for (const QString &shown : {location.error(), location.text()})
            QVERIFY2(!shown.contains(QLatin1String("S3")), qPrintable(shown));
    }

    void schemaMadeOnceAndKept_data() { TestDatabase::addBackendRows(); }
    void schemaMadeOnceAndKept()
    {
        QFETCH(QString, backend);
        const QString location = databases.fresh(backend);
        for (int run = 0; run < 2; ++run) {
            ProductionDatabase db(DatabaseLocation::parse(location));
            QString error;
            QVERIFY2(db.open(&error), qPrintable(error));
        }
        QCOMPARE(TestDatabase::scalar(location, QStringLiteral("SELECT COUNT(*) FROM tarvo_schema")).toInt(), 1);
        QCOMPARE(TestDatabase::scalar(location, QStringLiteral("SELECT version FROM tarvo_schema")).toInt(),
                 ProductionDatabase::SchemaVersion);
    }

    // A database of schema 1 gets the record's new columns when opened, once;
    // its rows keep their values and read the new fields as empty.
    void olderSchemaUpgraded_data() { TestDatabase::addBackendRows(); }
    void olderSchemaUpgraded()
    {
        QFETCH(QString, backend);
        const QString location = databases.fresh(backend);
        QString error;
        {
            ProductionDatabase db(DatabaseLocation::parse(location));
            QVERIFY2(db.open(&error), qPrintable(error));
        }
        // Back to the first schema, with a row of its time.
        QVERIFY2(TestDatabase::backToSchema(location, 1, &error), qPrintable(error));
        TestDatabase::scalar(location,
                             QStringLiteral("INSERT INTO tarvo_records (recorded_at, recorded_utc, record_day, passed, success) "
                                            "VALUES ('2026-01-02T03:04:05.000+00:00', '2026-01-02T03:04:05.000Z', '2026-01-02', 1, 7)"),
                             &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        for (int run = 0; run < 2; ++run) {
            ProductionDatabase db(DatabaseLocation::parse(location));
            QVERIFY2(db.open(&error), qPrintable(error));
        }
        QCOMPARE(TestDatabase::scalar(location, QStringLiteral("SELECT MAX(version) FROM tarvo_schema")).toInt(),
                 ProductionDatabase::SchemaVersion);
        QCOMPARE(TestDatabase::scalar(location, QStringLiteral("SELECT COUNT(*) FROM tarvo_schema")).toInt(), 1);
        QVERIFY(TestDatabase::scalar(location, QStringLiteral("SELECT record_id FROM tarvo_records")).isNull());
        QCOMPARE(TestDatabase::scalar(location, QStringLiteral("SELECT success FROM tarvo_records")).toInt(), 7);
        QVERIFY(TestDatabase::scalar(location, QStringLiteral("SELECT tool_version FROM tarvo_records")).isNull());
        QVERIFY(TestDatabase::scalar(location, QStringLiteral("SELECT job_name FROM tarvo_records")).isNull());
        // The benches' board, empty, and the indexes its questions use.
        QCOMPARE(TestDatabase::scalar(location, QStringLiteral("SELECT COUNT(*) FROM tarvo_benches"), &error).toInt(), 0);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QString indexes = backend == QLatin1String("sqlite")
                                    ? QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                                                     "('tarvo_records_by_day', 'tarvo_reservations_retired')")
                                    : QStringLiteral("SELECT COUNT(*) FROM pg_indexes WHERE indexname IN "
                                                     "('tarvo_records_by_day', 'tarvo_reservations_retired')");
        QCOMPARE(TestDatabase::scalar(location, indexes).toInt(), 2);
    }

    void newerSchemaRefusedUntouched_data() { TestDatabase::addBackendRows(); }
    void newerSchemaRefusedUntouched()
    {
        QFETCH(QString, backend);
        const QString location = databases.fresh(backend);
        // A database a later version of the program made: a new table, and
        // one of ours gone.
        QString error;
        const int newer = ProductionDatabase::SchemaVersion + 1;
        for (const QString &sql : {QStringLiteral("CREATE TABLE tarvo_schema (version INTEGER NOT NULL)"),
                                   QStringLiteral("INSERT INTO tarvo_schema VALUES (%1)").arg(newer),
                                   QStringLiteral("CREATE TABLE tarvo_future (x INTEGER)")})
            TestDatabase::scalar(location, sql, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));

        for (auto mode : {ProductionDatabase::OpenMode::Create, ProductionDatabase::OpenMode::Existing}) {
            ProductionDatabase db(DatabaseLocation::parse(location));
            QVERIFY(!db.open(&error, mode));
            QVERIFY2(error.contains(QStringLiteral("schema version %1, newer than version %2").arg(newer).arg(newer - 1)),
                     qPrintable(error));
        }
        QCOMPARE(TestDatabase::scalar(location, QStringLiteral("SELECT COUNT(*) FROM tarvo_schema")).toInt(), 1);
        QCOMPARE(TestDatabase::scalar(location, QStringLiteral("SELECT version FROM tarvo_schema")).toInt(), newer);
        TestDatabase::scalar(location, QStringLiteral("SELECT COUNT(*) FROM tarvo_records"), &error);
        QVERIFY2(!error.isEmpty(), "the refused database got our tables");
    }

    void faultsCarryTheDriversText_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("passwords");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("expected");
        const QString server = TestDatabase::sharedServer();
        QTest::newRow("sqlite folder missing") << dir.filePath(QStringLiteral("no/such/folder/x.db")) << QString()
                                               << int(ProductionDatabase::OpenMode::Create) << "unable to open database file";
        QTest::newRow("sqlite report of nothing") << dir.filePath(QStringLiteral("none.db")) << QString()
                                                  << int(ProductionDatabase::OpenMode::Existing) << "does not exist";
        QTest::newRow("no server") << TestDatabase::postgresLocation(dir.filePath(QStringLiteral("nosrv")), QStringLiteral("p"))
                                   << QString() << int(ProductionDatabase::OpenMode::Create) << "No such file or directory";
        QTest::newRow("no password") << TestDatabase::postgresLocation(server, QStringLiteral("tarvo"))
                                     << dir.filePath(QStringLiteral("empty-pgpass")) << int(ProductionDatabase::OpenMode::Create)
                                     << "no password supplied";
        QTest::newRow("no such database") << TestDatabase::postgresLocation(server, QStringLiteral("nosuchdb")) << QString()
                                          << int(ProductionDatabase::OpenMode::Create) << "\"nosuchdb\" does not exist";
    }
    void faultsCarryTheDriversText()
    {
        QFETCH(QString, location);
        QFETCH(QString, passwords);
        QFETCH(int, mode);
        QFETCH(QString, expected);
        if (!passwords.isEmpty())
            qputenv("PGPASSFILE", passwords.toLocal8Bit());
        ProductionDatabase db(DatabaseLocation::parse(location));
        QString error;
        const bool opened = db.open(&error, ProductionDatabase::OpenMode(mode));
        TestDatabase::usePasswordsOf(TestDatabase::sharedServer());
        QVERIFY(!opened);
        QVERIFY2(error.contains(expected), qPrintable(error));
        QVERIFY2(error.contains(location), qPrintable(error));
    }

    // The server ends the session (a restart, a network cut): the next
    // transaction runs on a new connection.
    void lostConnectionRetriedOnce()
    {
        const QString location = databases.fresh(QStringLiteral("postgres"));
        ProductionDatabase db(DatabaseLocation::parse(location));
        QString error;
        QVERIFY2(db.open(&error), qPrintable(error));
        QSqlQuery query = db.newQuery();
        QVERIFY(db.exec(query, QStringLiteral("SELECT pg_backend_pid()")) && query.next());
        const qint64 pid = query.value(0).toLongLong();
        query = QSqlQuery();
        TestDatabase::scalar(location, QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));

        int runs = 0;
        const bool ok = db.transact(
            [&](QString *) {
                ++runs;
                QSqlQuery insert = db.newQuery();
                return db.exec(insert, QStringLiteral("INSERT INTO tarvo_schema VALUES (1)"));
            },
            &error);
        QVERIFY2(ok, qPrintable(error));
        QCOMPARE(TestDatabase::scalar(location, QStringLiteral("SELECT COUNT(*) FROM tarvo_schema")).toInt(), 2);

        // A refusal of the work itself is not tried again, and rolls back.
        runs = 0;
        QVERIFY(!db.transact(
            [&](QString *reason) {
                ++runs;
                QSqlQuery insert = db.newQuery();
                db.exec(insert, QStringLiteral("INSERT INTO tarvo_schema VALUES (1)"));
                *reason = QStringLiteral("refused");
                return false;
            },
            &error));
        QCOMPARE(error, QStringLiteral("refused"));
        QCOMPARE(runs, 1);
        QCOMPARE(TestDatabase::scalar(location, QStringLiteral("SELECT COUNT(*) FROM tarvo_schema")).toInt(), 2);
    }
};

QTEST_GUILESS_MAIN(TestProductionDatabase)
#include "tst_productiondatabase.moc"

// tarvo-cli with the production database, on SQLite and on PostgreSQL
// servers the tests start: records and serial numbers of a --repeat run,
// the report, a schema from a newer program, a server stopped mid-run.
#include "CliProcess.h"
#include "DatabaseLocation.h"
#include "DeviceRecord.h"
#include "HostileRecord.h"
#include "ProductionDatabase.h"
#include "SqlRecordStore.h"
#include "ProductionEmulator.h"
#include "EmulatorFault.h"
#include "EmulatorReceived.h"
#include "ProgrammerEmulator.h"
#include "TestDatabase.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <csignal>
#include <memory>

using Fault = EmulatorFault;

namespace {


} // namespace

class TestDatabaseCli : public QObject
{
    Q_OBJECT

    std::unique_ptr<ProgrammerEmulator> emu;
    QTemporaryDir dir;
    TestDatabase databases;
    QString hex;
    // An image that leaves the serial number's bytes (7F0-7F3) free.
    QString lowHex;

    QStringList args(const QStringList &rest, const ProgrammerEmulator *on = nullptr) const
    {
        // The image fills the device: the serial number replaces its bytes.
        return QStringList{"--port", (on ? on : emu.get())->slavePath(), "--device", "AT89C2051", "--file", hex,
                           "--serial-overwrite"}
               + rest;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!TestDatabase::sharedServer().isEmpty(), "TARVO_TEST_PG_DIR is not set: run under CTest");
        hex = dir.filePath(QStringLiteral("fw.hex"));
        QVERIFY(writeFullImage(hex));
        lowHex = dir.filePath(QStringLiteral("low.hex"));
        QVERIFY(writeImageBelowSerial(lowHex));
    }
    QStringList lowArgs(const QString &db) const
    {
        return {"--port", emu->slavePath(), "--device", "AT89C2051", "--file", lowHex, "--db", db,
                "--serial-sequence", "board", "--serial", "7F0:1"};
    }
    QByteArray serialInFlash() const { return ::serialInFlash(*emu); }
    // The report's line of a retired number (sequence, number, then the
    // time and the reason).
    static bool reportsRetired(const QByteArray &report, quint64 number, const QString &reason)
    {
        if (!report.contains("\nRetired serial numbers\n"))
            return false;
        for (const QByteArray &line : report.split('\n'))
            if (line.startsWith(QStringLiteral("%1 %2 ").arg(QStringLiteral("board"), -16).arg(number, 20).toUtf8())
                && line.endsWith(reason.toUtf8()))
                return true;
        return false;
    }
    void init()
    {
        TestDatabase::usePasswordsOf(TestDatabase::sharedServer());
        emu = startEmulator();
    }
    void cleanup() { emu.reset(); }

    // A failed device's number goes to the next; the form kept on first
    // use is followed by a run that does not give it, and a different one
    // is refused before the port opens; the report counts what was done.
    void repeatRunIntoTheDatabase_data() { TestDatabase::addBackendRows(); }
    void repeatRunIntoTheDatabase()
    {
        QFETCH(QString, backend);
        const QString db = databases.fresh(backend);
        emu->addFault(Fault::at(Fault::Event::CommandReply, Fault::Action::Nak).forCommand(0x0A));
        const QStringList sequence{"--db", db, "--serial-sequence", "board"};
        auto r = CliProcess::runWithInput(args(sequence + QStringList{"--serial", "7F0:500", "--repeat", "auto"}), "\n\n\n");
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.out.contains("Device 1 failed, serial 500. Success : 0  Failure : 1\n"), r.out.constData());
        QVERIFY(r.out.contains("Device 2 passed, serial 500. Success : 1  Failure : 1\n"));
        QVERIFY(r.out.contains("Device 3 passed, serial 501. Success : 2  Failure : 1\n"));

        r = CliProcess::run(args(sequence + QStringList{"erase", "program"}));
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(emu->flash(Type2051).mid(0x7F0, 4), QByteArray("\xF6\x01\x00\x00", 4));

        // The last run's final ENQ may still be on its way.
        QVERIFY(EmulatorReceived::endsWith(*emu, char(0x05)));
        const int frames = emu->received().size();
        r = CliProcess::run(args(sequence + QStringList{"--serial", "7F0:500", "--serial-bytes", "2", "program"}));
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.errLines().value(0), QStringLiteral("tarvo-cli: The serial sequence \"board\" keeps address 07F0, start 500, "
                                                       "step 1, le, 4 bytes; the options ask for address 07F0, start 500, "
                                                       "step 1, le, 2 bytes. Leave out --serial to follow the sequence."));
        QCOMPARE(emu->received().size(), frames);

        r = CliProcess::run({"--db", db, "--report"});
        QCOMPARE(r.exitCode, 0);
        const QString day = QDate::currentDate().toString(Qt::ISODate);
        QVERIFY2(r.out.contains(QStringLiteral("%1 %2 %3 %4   75.0 %\n").arg(day, -16).arg(4, 8).arg(3, 8).arg(1, 8).toUtf8()),
                 r.out.constData());
        QVERIFY(r.out.contains("AT89C2051               4        3        1   75.0 %\n"));
        QVERIFY(r.out.contains("(none)           (none)                  4        3        1   75.0 %\n"));
        QVERIFY(r.out.contains("\nFailed step       Devices\nblank                   1\n\n"
                               "Most failed step: blank (1 of 1 failed devices)\n"));
        r = CliProcess::run({"--db", db, "--report", "--csv", "--since", day});
        QCOMPARE(r.exitCode, 0);
        const QStringList lines = r.outLines();
        QCOMPARE(lines.size(), 5);
        QVERIFY(lines.at(0).startsWith(QLatin1String("time,host,port,port_path,bios_code,device,commands,file,")));
        QVERIFY2(lines.at(1).contains(QLatin1String(",500,F4 01 00 00,Erase.........Pass | Blank.........Fail | Command......Abort,fail,")),
                 qPrintable(lines.at(1)));
        QVERIFY(lines.at(4).contains(QLatin1String(",502,F6 01 00 00,Erase.........Pass | Program.......Pass,pass,")));
    }

    // The report of records known beforehand, as text, CSV and JSON lines;
    // a --since that is neither day nor time prints nothing.
    void reportOfKnownRecords_data() { TestDatabase::addBackendRows(); }
    void reportOfKnownRecords()
    {
        QFETCH(QString, backend);
        const QString db = databases.fresh(backend);
        const QTimeZone bangkok(7 * 3600);
        QList<DeviceRecord> written = {hostileRecord(), hostileRecord(), hostileRecord(), hostileRecord()};
        // 23:30 in Bangkok is still the 1st there, though the 1st's 16:30 UTC.
        written[0].time = QDateTime(QDate(2026, 12, 1), QTime(8, 0, 0, 5), bangkok);
        written[1].time = QDateTime(QDate(2026, 12, 1), QTime(23, 30), bangkok);
        written[2].time = QDateTime(QDate(2026, 12, 2), QTime(9, 15), bangkok);
        written[2].device = QStringLiteral("AT89S52");
        written[2].jobName = QStringLiteral("Board B");
        written[2].lot.clear();
        written[2].host = QStringLiteral("bench-2");
        written[3].time = QDateTime(QDate(2026, 12, 2), QTime(9, 16), QTimeZone(0));
        for (int i : {0, 2, 3})
            written[i].passed = true;
        {
            SqlRecordStore store(std::make_shared<ProductionDatabase>(DatabaseLocation::parse(db)));
            QString error;
            QVERIFY2(store.open(&error), qPrintable(error));
            for (const DeviceRecord &r : written)
                QVERIFY2(store.append(r, &error), qPrintable(error));
        }

        // Job, lot and host as the database holds them, shown on one line
        // each: a line break or tab in them is shown, not obeyed.
        auto r = CliProcess::run({"--db", db, "--report"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(QString::fromUtf8(r.out), QStringLiteral("Production records in %1\n"
                                                          "\n"
                                                          "Day               Devices   Passed   Failed    Yield\n"
                                                          "2026-12-01              2        1        1   50.0 %\n"
                                                          "2026-12-02              2        2        0  100.0 %\n"
                                                          "\n"
                                                          "Device            Devices   Passed   Failed    Yield\n"
                                                          "AT89C2051               3        2        1   66.7 %\n"
                                                          "AT89S52                 1        1        0  100.0 %\n"
                                                          "\n"
                                                          "Job                    Lot                    Devices   Passed   Failed    Yield\n"
                                                          "Board B                (none)                       1        1        0  100.0 %\n"
                                                          "งาน \"A\", 'B'\\n<script> =HYPERLINK(\"x\"),\\\\\\t7        3        2        1   66.7 %\n"
                                                          "\n"
                                                          "All                     4        3        1   75.0 %\n"
                                                          "\n"
                                                          "Failed step       Devices\n"
                                                          "program                 1\n"
                                                          "\n"
                                                          "Most failed step: program (1 of 1 failed devices)\n")
                                               .arg(db));
        r = CliProcess::run({"--db", db, "--report", "--since", "2026-12-02"});
        QCOMPARE(QString::fromUtf8(r.out), QStringLiteral("Production records in %1 since 2026-12-02\n"
                                                          "\n"
                                                          "Day               Devices   Passed   Failed    Yield\n"
                                                          "2026-12-02              2        2        0  100.0 %\n"
                                                          "\n"
                                                          "Device            Devices   Passed   Failed    Yield\n"
                                                          "AT89C2051               1        1        0  100.0 %\n"
                                                          "AT89S52                 1        1        0  100.0 %\n"
                                                          "\n"
                                                          "Job                    Lot                    Devices   Passed   Failed    Yield\n"
                                                          "Board B                (none)                       1        1        0  100.0 %\n"
                                                          "งาน \"A\", 'B'\\n<script> =HYPERLINK(\"x\"),\\\\\\t7        1        1        0  100.0 %\n"
                                                          "\n"
                                                          "All                     2        2        0  100.0 %\n")
                                               .arg(db));
        r = CliProcess::run({"--db", db, "--report", "--bench"});
        QCOMPARE(QString::fromUtf8(r.out), QStringLiteral("Production records in %1, by bench\n"
                                                          "\n"
                                                          "Host             Port              Devices   Passed   Failed    Yield\n"
                                                          "bench-2          Com1,\\\\                 1        1        0  100.0 %\n"
                                                          "line \"2\", bay\\n3 Com1,\\\\                 3        2        1   66.7 %\n"
                                                          "All                                      4        3        1   75.0 %\n"
                                                          "\n"
                                                          "Failed step       Devices\n"
                                                          "program                 1\n"
                                                          "\n"
                                                          "Most failed step: program (1 of 1 failed devices)\n")
                                               .arg(db));
        r = CliProcess::run({"--db", db, "--report", "--bench", "--csv"});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("--bench is a table of its own: leave out --csv and --json"), r.err.constData());

        QByteArray csv = DeviceRecord::csvHeader().toUtf8() + '\n';
        QByteArray json;
        for (const DeviceRecord &w : written) {
            csv += w.csvRow().toUtf8() + '\n';
            json += w.jsonLine() + '\n';
        }
        r = CliProcess::run({"--db", db, "--report", "--csv"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, csv);
        r = CliProcess::run({"--db", db, "--report", "--json"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, json);
        r = CliProcess::run({"--db", db, "--report", "--csv", "--since", "12/01/2026"});
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.out, QByteArray());
        QVERIFY2(r.err.startsWith("tarvo-cli: --since wants a day"), r.err.constData());
        r = CliProcess::run({"--db", db, "--report", "--json", "--since", "12/01/2026"});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.out.startsWith("{\"event\":\"usage-error\",\"text\":\"--since wants a day") && r.outLines().size() == 1,
                 r.out.constData());
    }

    // A label column grows with its longest label, but no wider than 40
    // characters: a longer label pushes only its own row's numbers right.
    void longLabelsKeepTheColumnAt40()
    {
        const QString db = databases.fresh(QStringLiteral("sqlite"));
        const QString longJob = QStringLiteral("Board with a name of forty-five characters 45");
        QCOMPARE(longJob.size(), 45);
        QList<DeviceRecord> written = {hostileRecord(), hostileRecord()};
        written[0].jobName = longJob;
        written[1].jobName = QStringLiteral("Board B");
        for (DeviceRecord &r : written) {
            r.lot = QStringLiteral("L1");
            r.passed = true;
        }
        {
            SqlRecordStore store(std::make_shared<ProductionDatabase>(DatabaseLocation::parse(db)));
            QString error;
            QVERIFY2(store.open(&error), qPrintable(error));
            for (const DeviceRecord &r : written)
                QVERIFY2(store.append(r, &error), qPrintable(error));
        }
        const auto r = CliProcess::run({"--db", db, "--report"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains(QStringLiteral("\n%1 %2  Devices   Passed   Failed    Yield\n"
                                               "%3 %4        1        1        0  100.0 %\n"
                                               "%5 %6        1        1        0  100.0 %\n")
                                    .arg(QStringLiteral("Job"), -40)
                                    .arg(QStringLiteral("Lot"), -16)
                                    .arg(QStringLiteral("Board B"), -40)
                                    .arg(QStringLiteral("L1"), -16)
                                    .arg(longJob)
                                    .arg(QStringLiteral("L1"), -16)
                                    .toUtf8()),
                 r.out.constData());
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("message");
        QTest::newRow("sequence without db") << QStringList{"--serial-sequence", "x", "program"} << "--serial-sequence needs --db";
        QTest::newRow("new sequence without form") << QStringList{"--db", "DIR/new.db", "--serial-sequence", "x", "program"}
                                                   << "The serial sequence \"x\" does not exist yet: give its form on first use "
                                                      "(--serial ADDR:START[:STEP], --serial-format, --serial-bytes).";
        QTest::newRow("password") << QStringList{"--db", "postgresql://u:pw@h/d", "program"}
                                  << "A password in the database location is refused: put it in the .pgpass file (or the file "
                                     "PGPASSFILE names).";
        QTest::newRow("password, no database") << QStringList{"--db", "postgresql://tarvo:S3cretPw@dbhost", "program"}
                                               << "A password in the database location is refused: put it in the .pgpass "
                                                  "file (or the file PGPASSFILE names).";
        QTest::newRow("report of nothing") << QStringList{"--db", "DIR/none.db", "--report"} << "The database DIR/none.db does not exist.";
        QTest::newRow("bad since") << QStringList{"--db", "DIR/new.db", "--report", "--since", "monday"}
                                   << "--since wants a day (2026-12-01) or a time (2026-12-01T14:00, 2026-12-01T14:00+07:00), not \"monday\".";
        QTest::newRow("newer schema") << QStringList{"--db", "DIR/newer.db", "program"}
                                      << QStringLiteral("The database DIR/newer.db has schema version 7, newer than version %1 that this "
                                                        "program knows; it is left unchanged: use a newer version of the "
                                                        "program.").arg(ProductionDatabase::SchemaVersion);
        QTest::newRow("newer schema report") << QStringList{"--db", "DIR/newer.db", "--report"}
                                             << QStringLiteral("The database DIR/newer.db has schema version 7, newer than version %1 that this "
                                                               "program knows; it is left unchanged: use a newer version of the "
                                                               "program.").arg(ProductionDatabase::SchemaVersion);
    }
    void refusals()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, message);
        const QString newer = dir.filePath(QStringLiteral("newer.db"));
        if (!QFile::exists(newer)) {
            TestDatabase::scalar(newer, QStringLiteral("CREATE TABLE tarvo_schema (version INTEGER NOT NULL)"));
            TestDatabase::scalar(newer, QStringLiteral("INSERT INTO tarvo_schema VALUES (7)"));
        }
        options.replaceInStrings(QStringLiteral("DIR"), dir.path());
        message.replace(QStringLiteral("DIR"), dir.path());
        const auto r = CliProcess::run(options.contains(QLatin1String("--report")) ? options : args(options));
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.errLines().value(0), QStringLiteral("tarvo-cli: ") + message);
        QVERIFY(!r.err.contains("S3cretPw"));
        QVERIFY(emu->received().isEmpty());
        QCOMPARE(TestDatabase::scalar(newer, QStringLiteral("SELECT version FROM tarvo_schema")).toInt(), 7);
    }

    // tarvo-cli killed once the block carrying its number reached the
    // programmer: the next run retires the number instead of handing it
    // out again, and the report lists it.
    void killedBenchRetiresItsWrittenNumber_data() { TestDatabase::addBackendRows(); }
    void killedBenchRetiresItsWrittenNumber()
    {
        QFETCH(QString, backend);
        const QString db = databases.fresh(backend);
        // Caught after block 31 (7C0-7FF), which carries the number.
        emu->addFault(Fault::at(Fault::Event::BlockRequest, Fault::Action::Silence, 32).forCommand(0x01));
        CliProcess p(lowArgs(db) + QStringList{"program"});
        p.start();
        QVERIFY(emu->waitFor([&] { return emu->blocksReceived() >= 32; }, 30000));
        p.sendSignal(SIGKILL);
        QVERIFY(p.ended(10000));
        QCOMPARE(serialInFlash(), QByteArray("\x01\x00\x00\x00", 4));
        emu->clearFaults();

        auto r = CliProcess::run(lowArgs(db) + QStringList{"program"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(serialInFlash(), QByteArray("\x02\x00\x00\x00", 4));
        QCOMPARE(TestDatabase::scalar(db, QStringLiteral("SELECT state FROM tarvo_reservations WHERE number = 1")).toString(),
                 QStringLiteral("retired"));
        r = CliProcess::run({"--db", db, "--report"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(reportsRetired(r.out, 1, QStringLiteral("its bench stopped after writing it")), r.out.constData());
    }

    // The server stops at once (-m immediate) while the device is verified,
    // after its number was written: the pass cannot be committed, the run
    // ends with exit 2, and once the server is back the number is retired,
    // never given to the next device.
    void serverCrashedBetweenPassAndCommit()
    {
        QTemporaryDir serverDir(QStringLiteral("/tmp/tarvo-pgs-XXXXXX"));
        TestServer server(serverDir.path());
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        TestDatabase::usePasswordsOf(server.dir());
        const QString db = TestDatabase::postgresLocation(server.dir(), QStringLiteral("tarvo"));

        // Room for the stop while the verify runs, each stall shorter than a
        // reply's time-out.
        for (int block : {4, 12, 20})
            emu->addFault(Fault::at(Fault::Event::BlockRequest, Fault::Action::Delay, block).forCommand(0x0C).withDelay(1000));
        CliProcess p(lowArgs(db) + QStringList{"program", "verify"});
        p.start();
        QVERIFY(emu->waitFor([&] { return emu->commandWords().filter(QRegularExpression("^0C")).size() == 1; }, 30000));
        QVERIFY2(server.crash(&error), qPrintable(error));
        const auto r = p.finish();
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("cannot be used"), r.err.constData());
        QCOMPARE(serialInFlash(), QByteArray("\x01\x00\x00\x00", 4));

        QVERIFY2(server.resume(&error), qPrintable(error));
        // Nothing could be written once the server was gone: the number is
        // still marked written, by a bench that is gone now.
        QCOMPARE(TestDatabase::scalar(db, QStringLiteral("SELECT state FROM tarvo_reservations WHERE number = 1")).toString(),
                 QStringLiteral("written"));
        emu->clearFaults();
        QCOMPARE(CliProcess::run(lowArgs(db) + QStringList{"program"}).exitCode, 0);
        QCOMPARE(serialInFlash(), QByteArray("\x02\x00\x00\x00", 4));
        const auto report = CliProcess::run({"--db", db, "--report"});
        QVERIFY2(reportsRetired(report.out, 1, QStringLiteral("its bench stopped after writing it")), report.out.constData());
    }

    // A database of the first schema version is upgraded on its first use
    // by a bench, and its sequence goes on where it was.
    void firstVersionDatabaseIsUpgraded()
    {
        const QString db = databases.fresh(QStringLiteral("sqlite"));
        QCOMPARE(CliProcess::run(lowArgs(db) + QStringList{"program"}).exitCode, 0);
        QString error;
        QVERIFY2(TestDatabase::backToSchema(db, 1, &error), qPrintable(error));
        // Read as it is: the report does not change it, and its fields of
        // later forms read as empty.
        QCOMPARE(CliProcess::run({"--db", db, "--report"}).exitCode, 0);
        const auto csv = CliProcess::run({"--db", db, "--report", "--csv"});
        QCOMPARE(csv.exitCode, 0);
        QCOMPARE(csv.outLines().size(), 2);
        QVERIFY2(csv.outLines().at(1).endsWith(QLatin1String(",,,,,,,")), csv.out.constData());
        QCOMPARE(TestDatabase::scalar(db, QStringLiteral("SELECT version FROM tarvo_schema")).toInt(), 1);
        QCOMPARE(CliProcess::run(lowArgs(db) + QStringList{"program"}).exitCode, 0);
        QCOMPARE(serialInFlash(), QByteArray("\x02\x00\x00\x00", 4));
        QCOMPARE(TestDatabase::scalar(db, QStringLiteral("SELECT version FROM tarvo_schema")).toInt(),
                 ProductionDatabase::SchemaVersion);
        QCOMPARE(TestDatabase::scalar(db, QStringLiteral("SELECT COUNT(reason) FROM tarvo_reservations")).toInt(), 0);
        // Rows from now on carry the bench's id.
        QCOMPARE(TestDatabase::scalar(db, QStringLiteral("SELECT COUNT(record_id) FROM tarvo_records")).toInt(), 1);
        QCOMPARE(TestDatabase::scalar(db, QStringLiteral("SELECT COUNT(tool_version) FROM tarvo_records")).toInt(), 1);
        // The bench is on the line's board, its run over.
        QCOMPARE(TestDatabase::scalar(db, QStringLiteral("SELECT state FROM tarvo_benches")).toString(), QStringLiteral("stopped"));
    }

    // The server restarts between two devices: the lost connection is
    // made again and the run goes on. The server stops: the run stops
    // before the next device is touched, with the driver's text, exit 2.
    void serverStoppedMidRun()
    {
        QTemporaryDir serverDir(QStringLiteral("/tmp/tarvo-pgs-XXXXXX"));
        TestServer server(serverDir.path());
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        TestDatabase::usePasswordsOf(server.dir());
        const QString db = TestDatabase::postgresLocation(server.dir(), QStringLiteral("tarvo"));

        CliProcess p(args({"--db", db, "--serial-sequence", "board", "--serial", "0:1", "--repeat", "--json", "program"}));
        p.start();
        p.write("\n");
        QVERIFY(p.waitForOutput("\"device\":1,\"event\":\"device\""));
        QVERIFY2(server.halt(&error), qPrintable(error));
        QVERIFY2(server.resume(&error), qPrintable(error));
        p.write("\n");
        QVERIFY(p.waitForOutput("\"device\":2,\"event\":\"device\""));
        QVERIFY2(server.halt(&error), qPrintable(error));
        p.write("\n\n");
        p.closeInput();
        const auto r = p.finish();
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("The database " + db.toUtf8() + " cannot be used: connection to server on socket"), r.err.constData());
        QCOMPARE(programFrames(*emu), 2);
        QVERIFY2(r.out.contains("\"devices\":2,\"event\":\"summary\",\"failed\":0"), r.out.constData());

        QVERIFY2(server.resume(&error), qPrintable(error));
        QCOMPARE(TestDatabase::scalar(db, QStringLiteral("SELECT COUNT(*) FROM tarvo_records WHERE passed = 1")).toInt(), 2);
        QCOMPARE(TestDatabase::scalar(db, QStringLiteral("SELECT MAX(number) FROM tarvo_reservations WHERE state = 'used'")).toInt(), 2);
    }

    // A server with standard_conforming_strings off: a backslash in a
    // sequence's name is stored whole and the driver's warning never reaches the
    // operator.
    void oldStyleStringsServer()
    {
        const QString db = databases.fresh(QStringLiteral("postgres"));
        const QString name = TestDatabase::scalar(db, QStringLiteral("SELECT current_database()")).toString();
        QString error;
        TestDatabase::scalar(db, QStringLiteral("ALTER DATABASE %1 SET standard_conforming_strings = off").arg(name), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const auto r = CliProcess::run(args({"--db", db, "--serial-sequence", "a\\b", "--serial", "0:1", "program"}));
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(TestDatabase::scalar(db, QStringLiteral("SELECT name FROM tarvo_sequences")).toString(), QStringLiteral("a\\b"));
    }

    // Another bench froze inside its transaction while this one waited for
    // the operator: the next device is not started, the run ends within
    // the lock time-out with the reason and exit 2, and nothing is sent.
    void aFrozenBenchStopsTheNextDevice_data() { TestDatabase::addBackendRows(); }
    void aFrozenBenchStopsTheNextDevice()
    {
        QFETCH(QString, backend);
        const QString db = databases.fresh(backend);
        CliProcess p(args({"--db", db, "--serial-sequence", "board", "--serial", "7F0:1", "--repeat", "--json", "program"}));
        p.start();
        QVERIFY(p.waitForOutput("\"waiting\""));
        ProductionDatabase frozen(DatabaseLocation::parse(db));
        QString error;
        QVERIFY2(frozen.open(&error), qPrintable(error));
        QVERIFY2(frozen.execute(QStringLiteral("BEGIN"), {}, &error), qPrintable(error));
        QVERIFY2(frozen.execute(backend == QLatin1String("postgres")
                                    ? QStringLiteral("SELECT next_number FROM tarvo_sequences FOR UPDATE")
                                    : QStringLiteral("UPDATE tarvo_sequences SET next_number = next_number"),
                                {}, &error),
                 qPrintable(error));
        p.write("\n");
        p.closeInput();
        const auto r = p.finish();
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("is held by another bench: no answer within 5 s"), r.err.constData());
        QVERIFY(r.out.contains("\"devices\":0,\"event\":\"summary\""));
        QCOMPARE(programFrames(*emu), 0);
        frozen.execute(QStringLiteral("ROLLBACK"), {}, &error);
    }

    // Two programmers of one bench, one process each, share the sequence.
    void twoPortsShareTheSequence()
    {
        const QString db = databases.fresh(QStringLiteral("postgres"));
        auto second = startEmulator();
        const auto r = CliProcess::runWithInput(
            {"--port", emu->slavePath(), "--port", second->slavePath(), "--device", "AT89C2051", "--file", hex, "--db", db,
             "--serial-sequence", "board", "--serial", "0:1", "--serial-overwrite", "--repeat", "program"},
            "\n\n\n");
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(TestDatabase::scalar(db, QStringLiteral("SELECT COUNT(DISTINCT serial) FROM tarvo_records")).toInt(), 6);
        QCOMPARE(TestDatabase::scalar(db, QStringLiteral("SELECT MAX(number) FROM tarvo_reservations")).toInt(), 6);
    }
};

QTEST_GUILESS_MAIN(TestDatabaseCli)
#include "tst_database_cli.moc"

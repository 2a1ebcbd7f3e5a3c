/*
 * Tests WorkbookWriter, which writes .xlsx workbooks: sheets are begun with columns and an
 * optional header style, rows are appended, and save writes the file. The resulting zip parts are
 * read back through WorkbookProbe to check that every cell is an inline text, never a formula,
 * that texts are kept whole or cut at the cell limit, and that sheet names are cleaned and kept
 * unique. They also check that a full sheet continues in a numbered sheet. The file-level cases
 * cover an empty book that writes nothing, replacing an existing file, permissions taken from the
 * creation mask, and failures that leave the old file and no temporary file.
 */
#include "core/documents/workbook.h"
#include "support/file_size_limit.h"
#include "support/workbook_probe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace twl;

namespace {

// One part of the workbook's zip, as text (unzip -p).
QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty array, which never equals the old contents
    // checked against it.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class WorkbookWriterTest : public QObject {
    Q_OBJECT

private slots:
    // Texts that a spreadsheet would read as formulas or numbers stay inline
    // strings exactly as given.
    void cellsAreTextOnly()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("book.xlsx"));
        const QStringList tricky{QStringLiteral("=1+1"),
                                 QStringLiteral("+1"),
                                 QStringLiteral("-1"),
                                 QStringLiteral("@A1"),
                                 QStringLiteral("=HYPERLINK(\"http://x\")"),
                                 QStringLiteral("<b>x</b> & \"y\""),
                                 QStringLiteral("0012"),
                                 QStringLiteral("1e5")};
        {
            WorkbookWriter book(path);
            // addStyle returns a style number for later use: here one bold header style with a
            // fill and a font colour, and a red font style that is not bold.
            const int head = book.addStyle({true, QStringLiteral("#F3F4F6"), QStringLiteral("#374151")});
            const int red = book.addStyle({false, {}, QStringLiteral("#DC2626")});
            // Each column is given as {title, width, style}, with -1 for no style; `head` styles
            // the header row.
            book.beginSheet(QStringLiteral("Sales_Report"),
                            {{QStringLiteral("Text"), 36, -1}, {QStringLiteral("Owed"), 18, red}}, head);
            for (const QString& text : tricky)
                book.appendRow({text, text});
            QVERIFY(book.save());
        }
        const QString sheet = WorkbookProbe::part(path, QStringLiteral("xl/worksheets/sheet1.xml"));
        const QStringList strings = WorkbookProbe::strings(path);
        QVERIFY(!sheet.isEmpty());
        // Neither form of a formula element may appear, "<f>" or "<f " with attributes.
        QVERIFY(!sheet.contains(QStringLiteral("<f>")));
        QVERIFY(!sheet.contains(QStringLiteral("<f ")));
        // Every written cell is a text: 2 header cells + 2 per row.
        QCOMPARE(sheet.count(QStringLiteral("t=\"inlineStr\"")), 2 + 2 * int(tricky.size()));
        QCOMPARE(sheet.count(QStringLiteral("<c ")), 2 + 2 * int(tricky.size()));
        for (const QString& text : tricky)
            QVERIFY2(strings.contains(text.toHtmlEscaped().replace(QStringLiteral("&quot;"), QStringLiteral("\""))),
                     qPrintable(text));
        // Widths and styles.
        QVERIFY(sheet.contains(QStringLiteral("width=\"36.")));
        const QString styles = WorkbookProbe::part(path, QStringLiteral("xl/styles.xml"));
        // Colours are written as ARGB with an opaque FF prefix, so #F3F4F6 appears as FFF3F4F6.
        QVERIFY(styles.contains(QStringLiteral("FFF3F4F6")));
        QVERIFY(styles.contains(QStringLiteral("FF374151")));
        QVERIFY(styles.contains(QStringLiteral("FFDC2626")));
        QVERIFY(styles.contains(QStringLiteral("<b/>")));
        QCOMPARE(WorkbookProbe::sheetNames(path), QStringList{QStringLiteral("Sales_Report")});
    }

    // Texts beyond ASCII, and short texts after longer ones in the same
    // cells, come back exactly as given.
    void textsComeBackWhole()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("texts.xlsx"));
        const QStringList texts{QStringLiteral("Caf\u00E9 au lait"), QStringLiteral("ab"),
                                QStringLiteral("\u65E5\u672C\u8A9E"), QStringLiteral("x"),
                                QStringLiteral("Le 1,250.00 \U0001F600"), QStringLiteral("\u2014"),
                                QStringLiteral("plain text after the others")};
        {
            WorkbookWriter book(path);
            book.beginSheet(QStringLiteral("Texts"), {{QStringLiteral("Text")}, {QStringLiteral("Again")}});
            for (const QString& text : texts)
                book.appendRow({text, text.left(1)});
            QVERIFY(book.save());
        }
        const QStringList strings = WorkbookProbe::strings(path);
        for (const QString& text : texts) {
            QVERIFY2(strings.contains(text), qPrintable(text));
            QVERIFY2(strings.contains(text.left(1)), qPrintable(text));
        }
        // With 7 texts this expects 2 header strings + 14 cell strings = 16.
        QCOMPARE(strings.size(), 2 + 2 * texts.size());
    }

    void longTextsAreCut()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("long.xlsx"));
        // 32767 'a' plus 'Z' is one UTF-16 unit over the cell limit, so cutting keeps exactly the
        // 32767 'a'.
        const QString longText = QString(32767, QLatin1Char('a')) + QLatin1Char('Z');
        // A pair of surrogates across the limit is dropped whole.
        const QString pairAtLimit = QString(32766, QLatin1Char('b')) + QStringLiteral("\U0001F600");
        QCOMPARE(WorkbookWriter::cellText(longText).size(), 32767);
        QCOMPARE(WorkbookWriter::cellText(pairAtLimit).size(), 32766);
        {
            WorkbookWriter book(path);
            book.beginSheet(QStringLiteral("Long"), {{QStringLiteral("Text")}});
            book.appendRow({longText});
            book.appendRow({pairAtLimit});
            QVERIFY(book.save());
        }
        const QStringList strings = WorkbookProbe::strings(path);
        QVERIFY(strings.contains(QString(32767, QLatin1Char('a'))));
        QVERIFY(strings.contains(QString(32766, QLatin1Char('b'))));
    }

    void sheetNames_data()
    {
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("plain") << QStringList{"Sales", "Sale Items"} << QStringList{"Sales", "Sale Items"};
        // Each of / : * ? [ ] and backslash becomes an underscore.
        QTest::newRow("forbidden characters") << QStringList{"a/b:c*d?e[f]g\\h"} << QStringList{"a_b_c_d_e_f_g_h"};
        // Names are cut to 31 characters, so 40 'x' become 31.
        QTest::newRow("long") << QStringList{QString(40, QLatin1Char('x'))}
                              << QStringList{QString(31, QLatin1Char('x'))};
        QTest::newRow("same name any case")
            << QStringList{"Sales", "sales", "SALES"} << QStringList{"Sales", "sales 2", "SALES 3"};
        // The apostrophes at both ends of "'quoted'" become underscores.
        QTest::newRow("apostrophes") << QStringList{"'quoted'"} << QStringList{"_quoted_"};
        // An empty name falls back to "Sheet".
        QTest::newRow("empty") << QStringList{""} << QStringList{"Sheet"};
    }

    void sheetNames()
    {
        QFETCH(QStringList, asked);
        QFETCH(QStringList, names);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("names.xlsx"));
        WorkbookWriter book(path);
        for (const QString& name : asked) {
            book.beginSheet(name, {{QStringLiteral("A")}});
            book.appendRow({QStringLiteral("1")});
        }
        QCOMPARE(book.sheetNames(), names);
        QVERIFY(book.save());
        QCOMPARE(WorkbookProbe::sheetNames(path), names);
    }

    // A sheet that reaches the row limit goes on in "<name> 2" with its header.
    void fullSheetContinues()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rows.xlsx"));
        {
            WorkbookWriter book(path);
            // A 31-character name leaves no room for the suffix, so the continuation is cut to 29
            // characters plus " 2".
            book.beginSheet(QString(31, QLatin1Char('L')), {{QStringLiteral("N")}});
            const QStringList cell{QStringLiteral("x")};
            // Filling the sheet to kMaxDataRows data rows keeps one sheet; only the next row opens
            // the second.
            for (int i = 0; i < WorkbookWriter::kMaxDataRows; ++i)
                book.appendRow(cell);
            QCOMPARE(book.sheetCount(), 1);
            book.appendRow({QStringLiteral("last")});
            QCOMPARE(book.sheetNames(),
                     (QStringList{QString(31, QLatin1Char('L')), QString(29, QLatin1Char('L')) + " 2"}));
            QVERIFY(book.save());
        }
        const QString second = WorkbookProbe::part(path, QStringLiteral("xl/worksheets/sheet2.xml"));
        // The second sheet has its copied header row and the one "last" row, which sits at A2
        // below the header.
        QCOMPARE(second.count(QStringLiteral("<row ")), 2);
        QVERIFY(second.contains(QStringLiteral("r=\"A2\"")));
    }

    void emptyWorkbookWritesNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("empty.xlsx"));
        WorkbookWriter book(path);
        // A style alone is not content: save returns false and leaves no file, hidden temporary
        // ones included.
        book.addStyle({true, {}, {}});
        QVERIFY(!book.save());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
    }

    void replacesAnOlderFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("again.xlsx"));
        // The second writer targets the same path, and its save must replace the first file.
        for (const QString& text : {QStringLiteral("first"), QStringLiteral("second")}) {
            WorkbookWriter book(path);
            book.beginSheet(QStringLiteral("S"), {{QStringLiteral("A")}});
            book.appendRow({text});
            QVERIFY(book.save());
        }
        // Only the header "A" and "second" remain, so nothing of the first file survives.
        QCOMPARE(WorkbookProbe::strings(path), (QStringList{QStringLiteral("A"), QStringLiteral("second")}));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("again.xlsx")});
    }

    // Who may read a workbook is the user's choice, made with the creation
    // mask, as for every other file the application writes.
    void permissionsFollowTheCreationMask_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("permissions");
        // The expected bits are read-write for everyone less the mask: 0666 & ~022 = 0644, and
        // 0666 & ~002 = 0664.
        QTest::newRow("077: the owner only") << 077 << int(QFile::ReadOwner | QFile::WriteOwner);
        QTest::newRow("022: others read")
            << 022 << int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        QTest::newRow("002: the group writes")
            << 002
            << int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther);
    }
    void permissionsFollowTheCreationMask()
    {
        QFETCH(int, mask);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("book.xlsx"));
        // umask returns the previous mask, which is put back before any check so that a failing
        // check cannot leave the process mask changed.
        const mode_t before = ::umask(mode_t(mask));
        bool saved = false;
        {
            WorkbookWriter book(path);
            book.beginSheet(QStringLiteral("S"), {{QStringLiteral("A")}});
            book.appendRow({QStringLiteral("x")});
            saved = book.save();
        }
        ::umask(before);
        QVERIFY(saved);
        // Only the nine owner, group and other bits are compared, so Qt's extra flags for the
        // current user do not enter the comparison.
        const QFile::Permissions all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
            | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        QTEST(int(QFile::permissions(path) & all), "permissions");
    }

    void missingFolderFails()
    {
        QTemporaryDir dir;
        // A plain file named "file" makes the folder "file/sub" impossible to create.
        QFile plain(dir.filePath(QStringLiteral("file")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        WorkbookWriter book(dir.filePath(QStringLiteral("file/sub/book.xlsx")));
        // The failure may come from either beginSheet or save; if neither throws, the test fails.
        try {
            book.beginSheet(QStringLiteral("S"), {{QStringLiteral("A")}});
            book.save();
            QFAIL("no failure");
        } catch (const std::runtime_error& e) {
            QVERIFY2(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Could not write")), e.what());
        }
    }

    // A write that fails half-way (here: the file size limit) leaves the
    // older file as it was and no temporary file behind.
    void failedWriteKeepsTheOldFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("keep.xlsx"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("the old workbook");
        old.close();

        QString failure;
        {
            // The size limit lasts while `full` is in scope; the block also ends the writer before
            // the checks.
            const FileSizeLimit full(2048);
            WorkbookWriter book(path);
            book.beginSheet(QStringLiteral("S"), {{QStringLiteral("A")}});
            // Two thousand rows of about forty-five characters each make a workbook larger than
            // the 2048 bytes allowed.
            for (int i = 0; i < 2000; ++i)
                book.appendRow({QStringLiteral("row %1 of a workbook too large for the limit").arg(i)});
            try {
                book.save();
            } catch (const WorkbookEncodingError& e) { // the workbook could not be encoded into its file
                failure = QString::fromUtf8(e.what());
            }
        }
        // The message is checked after the block so the writer is already destroyed and any
        // cleanup of its own has run.
        QVERIFY2(failure.startsWith(QStringLiteral("Could not write")), qPrintable(failure));
        QCOMPARE(contentsOf(path), QByteArray("the old workbook"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("keep.xlsx")});
    }
};

QTEST_MAIN(WorkbookWriterTest)
#include "tst_workbook_writer.moc"

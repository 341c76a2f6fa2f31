// The driver cache under a temporary folder: made for the user alone, a
// folder of the user's own kept as it is, and nothing outside it changed
// while its folders are swapped for links. (What is refused, and the files
// written, are tried through the automatic map search too.)
#include "drivers/DriverCache.h"

#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

#ifdef Q_OS_LINUX
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace {

const QFile::Permissions OthersAny = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
    | QFile::WriteOther | QFile::ExeOther;

#ifdef Q_OS_LINUX
// The rights of a file or folder, as the system holds them.
mode_t modeOf(const QString& path)
{
    struct stat status = {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : mode_t(-1);
}
#endif

} // namespace

class TestDriverCache : public QObject
{
    Q_OBJECT

private slots:
    void madeForTheUserAlone();
    void ownFolderKeptAsItIs();
    void ownFolderOthersMayWriteBecomesTheUsers_data();
    void ownFolderOthersMayWriteBecomesTheUsers();
    void foldersSwappedForLinksWhileStoring_data();
    void foldersSwappedForLinksWhileStoring();
};

void TestDriverCache::madeForTheUserAlone()
{
    QTemporaryDir temporary;
    const DriverCache cache(temporary.path());
    QCOMPARE(cache.folder(), temporary.path() + QStringLiteral("/Torvane/drivers"));
    QCOMPARE(cache.filePath(42), temporary.path() + QStringLiteral("/Torvane/drivers/driver_42.ecudrv"));
    QVERIFY(cache.prepare());
    for (const QString& folder : {temporary.path() + QStringLiteral("/Torvane"), cache.folder()}) {
        const QFileInfo made(folder);
        QVERIFY(made.isDir());
        QVERIFY(!made.isSymLink());
#ifdef Q_OS_UNIX
        QCOMPARE(made.permissions() & OthersAny, QFile::Permissions());
        QVERIFY(made.permissions().testFlag(QFile::WriteOwner));
#endif
    }
    QVERIFY(cache.prepare()); // made before: still the user's own
}

void TestDriverCache::ownFolderKeptAsItIs()
{
    // A "Torvane" folder of the user's that others may read (as an earlier
    // version of the editor made it) is the user's own all the same.
    QTemporaryDir temporary;
    const QString top = temporary.path() + QStringLiteral("/Torvane");
    QVERIFY(QDir().mkpath(top));
    const QFile::Permissions readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(top, readable));
    const DriverCache cache(temporary.path());
    QVERIFY(cache.prepare());
    QCOMPARE(QFileInfo(top).permissions() & OthersAny, readable & OthersAny);
}

void TestDriverCache::ownFolderOthersMayWriteBecomesTheUsers_data()
{
    // Left so by an earlier version of the editor under a lenient umask.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QFile::Permissions>("extra");
    for (const char* folder : {"Torvane", "Torvane/drivers"}) {
        QTest::addRow("%s, its group may write", folder) << QString::fromLatin1(folder)
                                                         << (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup);
        QTest::addRow("%s, anyone may write", folder)
            << QString::fromLatin1(folder)
            << (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                | QFile::ExeOther);
    }
}

void TestDriverCache::ownFolderOthersMayWriteBecomesTheUsers()
{
    QFETCH(QString, folder);
    QFETCH(QFile::Permissions, extra);
    QTemporaryDir temporary;
    const QString path = temporary.path() + QLatin1Char('/') + folder;
    QVERIFY(QDir().mkpath(path));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | extra));
    const DriverCache cache(temporary.path());
    QVERIFY(cache.prepare());
    QCOMPARE(QFileInfo(path).permissions() & OthersAny, QFile::Permissions());
    QCOMPARE(cache.store(7, "driver"), DriverCache::Stored::Done);
}

void TestDriverCache::foldersSwappedForLinksWhileStoring_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("Torvane") << QStringLiteral("Torvane");
    QTest::newRow("Torvane/drivers") << QStringLiteral("Torvane/drivers");
}

void TestDriverCache::foldersSwappedForLinksWhileStoring()
{
    // Someone swaps one of the cache's folders with a link to a folder of
    // the user's, over and over, while the editor stores drivers: that
    // folder (which its group and others may write into, and whose own
    // "drivers" folder is so too) is never changed nor written into.
#ifndef Q_OS_LINUX
    QSKIP("swapping a folder and a link in one step is Linux's");
#else
    QFETCH(QString, folder);
    QTemporaryDir temporary;
    const DriverCache cache(temporary.path());
    QVERIFY(cache.prepare());
    const QString victim = temporary.filePath(QStringLiteral("victim"));
    QVERIFY(QDir().mkpath(victim + QStringLiteral("/drivers")));
    const QFile::Permissions anyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(victim, anyone));
    QVERIFY(QFile::setPermissions(victim + QStringLiteral("/drivers"), anyone));
    const QString swapped = temporary.filePath(folder);
    const QString link = QFileInfo(swapped).path() + QStringLiteral("/link");
    QVERIFY(QFile::link(victim, link));

    std::atomic<bool> stop(false);
    std::atomic<int> swaps(0);
    std::thread swapper([&] {
        const QByteArray from = QFile::encodeName(swapped);
        const QByteArray to = QFile::encodeName(link);
        while (!stop.load()) {
            if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0)
                ++swaps;
        }
        // The folder goes back in its place.
        if (swaps.load() % 2 != 0)
            ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE);
    });
    const QByteArray bytes(4096, 'd');
    int stored = 0;
    int failed = 0;
    for (int i = 0; i < 1000; ++i) {
        const DriverCache::Stored result = cache.store(i % 10 + 1, bytes);
        stored += result == DriverCache::Stored::Done ? 1 : 0;
        failed += result == DriverCache::Stored::NotWritten ? 1 : 0;
    }
    stop = true;
    swapper.join();

    QVERIFY(swaps.load() > 100);
    QVERIFY(QFileInfo(swapped).isDir() && !QFileInfo(swapped).isSymLink());
    QCOMPARE(modeOf(victim), mode_t(0777));
    QCOMPARE(modeOf(victim + QStringLiteral("/drivers")), mode_t(0777));
    QCOMPARE(QDir(victim).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("drivers")});
    QCOMPARE(QDir(victim + QStringLiteral("/drivers")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
    // What was stored is whole, in the cache, with nothing left beside it;
    // a cache folder reached was written into.
    QVERIFY(stored > 0);
    QCOMPARE(failed, 0);
    const QStringList files = QDir(cache.folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QVERIFY(!files.isEmpty());
    for (const QString& file : files) {
        QVERIFY2(file.startsWith(QStringLiteral("driver_")), qPrintable(file));
        QFile copy(cache.folder() + QLatin1Char('/') + file);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), bytes);
    }
#endif
}

QTEST_GUILESS_MAIN(TestDriverCache)
#include "tst_drivercache.moc"

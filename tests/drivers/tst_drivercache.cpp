// The driver cache under a temporary folder: made for the user alone, and a
// folder of the user's own kept as it is. (What is refused, and the files
// written, are tried through the automatic map search.)
#include "drivers/DriverCache.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

const QFile::Permissions OthersAny = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
    | QFile::WriteOther | QFile::ExeOther;

} // namespace

class TestDriverCache : public QObject
{
    Q_OBJECT

private slots:
    void madeForTheUserAlone();
    void ownFolderKeptAsItIs();
    void ownFolderOthersMayWriteBecomesTheUsers_data();
    void ownFolderOthersMayWriteBecomesTheUsers();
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

QTEST_GUILESS_MAIN(TestDriverCache)
#include "tst_drivercache.moc"

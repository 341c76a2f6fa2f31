/*
 * Exercises LargeBuffer end to end: allocate, size, data and reset over sizes around kHugePage,
 * move construction and assignment, prepareToFill on storage that already holds data, and, on
 * Linux with MADV_FREE, reuse of freed blocks that the class keeps. fill and holds write and check
 * a pattern derived from a seed. A block that lost its contents, or shares memory with another,
 * therefore fails the check. freedBlocksAreReused calls releaseKept first and last because the
 * kept blocks are shared by every buffer.
 */
#include "importers/LargeBuffer.h"

#include <QList>
#include <QtTest>

#include <limits>
#include <utility>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace {

// Writes a pattern over the whole block: every byte of a small block, the
// first and last byte of every 4 KiB of a large one.
void fill(LargeBuffer& b, char seed)
{
    char* d = b.data();
    // Above 64 KiB only the first and last byte of each 4096-byte step are written, so every page
    // is touched without writing every byte; a 4096-byte block uses step 1 and writes all of them.
    const qsizetype step = b.size() > 65536 ? 4096 : 1;
    for (qsizetype i = 0; i < b.size(); i += step) {
        d[i] = char(seed + i);
        // The bound keeps the step's last byte inside the block when the final step is partial.
        if (step > 1 && i + step - 1 < b.size())
            d[i + step - 1] = char(seed - i);
    }
    // Written last so it overrides any pattern byte at that spot; holds stops one byte short and
    // checks this byte on its own.
    d[b.size() - 1] = seed;
}

bool holds(const LargeBuffer& b, char seed)
{
    const char* d = b.data();
    const qsizetype step = b.size() > 65536 ? 4096 : 1;
    // The i + 1 < size test and the size - 1 bound below both leave out the last byte, which fill
    // overwrote with the seed.
    for (qsizetype i = 0; i + 1 < b.size(); i += step) {
        // Both functions form the expected byte with the same char conversion, so the pattern
        // wraps past 255 the same way in each.
        if (d[i] != char(seed + i))
            return false;
        if (step > 1 && i + step - 1 < b.size() - 1 && d[i + step - 1] != char(seed - i))
            return false;
    }
    return d[b.size() - 1] == seed;
}

} // namespace

class TestLargeBuffer : public QObject
{
    Q_OBJECT

private slots:
    void sizes_data();
    void sizes();
    void emptyAndRefused();
    void moves();
    void preparedStorageKeepsItsContents();
    void freedBlocksAreReused();
};

void TestLargeBuffer::sizes_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::newRow("one byte") << qsizetype(1);
    QTest::newRow("a page") << qsizetype(4096);
    QTest::newRow("just below a huge page") << LargeBuffer::kHugePage - 1;
    QTest::newRow("a huge page") << LargeBuffer::kHugePage;
    // A block just past a multiple of kHugePage.
    QTest::newRow("huge pages and a bit") << 3 * LargeBuffer::kHugePage + 5;
}

void TestLargeBuffer::sizes()
{
    QFETCH(qsizetype, size);
    LargeBuffer b;
    QVERIFY(b.allocate(size));
    QCOMPARE(b.size(), size);
    QVERIFY(b.data());
    fill(b, 'a');
    QVERIFY(holds(b, 'a'));

    // A new block replaces the old one.
    QVERIFY(b.allocate(size + 1));
    QCOMPARE(b.size(), size + 1);
    fill(b, 'b');
    QVERIFY(holds(b, 'b'));

    // reset drops the block: data is null and size zero afterwards.
    b.reset();
    QVERIFY(!b.data());
    QCOMPARE(b.size(), qsizetype(0));
}

void TestLargeBuffer::emptyAndRefused()
{
    LargeBuffer b;
    QVERIFY(!b.data());
    QCOMPARE(b.size(), qsizetype(0));
    // Zero is accepted but allocates nothing, so data stays null.
    QVERIFY(b.allocate(0));
    QVERIFY(!b.data());

    QVERIFY(b.allocate(100));
    // The refused request also gives up the 100-byte block held before it: a failure leaves the
    // buffer empty, not as it was.
    QVERIFY(!b.allocate(-1));
    QVERIFY(!b.data());
    QCOMPARE(b.size(), qsizetype(0));
#ifdef Q_OS_LINUX
    // More than any address space holds: refused, nothing held.
    QVERIFY(!b.allocate(std::numeric_limits<qsizetype>::max()));
    QVERIFY(!b.data());
    QCOMPARE(b.size(), qsizetype(0));
#endif
}

void TestLargeBuffer::moves()
{
    // One small block and one spanning two huge pages, so moves are checked at both sizes.
    for (const qsizetype size : {qsizetype(1000), 2 * LargeBuffer::kHugePage}) {
        LargeBuffer a;
        QVERIFY(a.allocate(size));
        fill(a, 'x');
        // The pointer is kept to show that a move hands over the same storage.
        const char* data = a.data();

        LargeBuffer b(std::move(a));
        QVERIFY(!a.data());
        QCOMPARE(a.size(), qsizetype(0));
        QCOMPARE(b.data(), data);
        QVERIFY(holds(b, 'x'));

        LargeBuffer c;
        // c owns a block of its own before the move assignment replaces it.
        QVERIFY(c.allocate(10));
        c = std::move(b);
        QVERIFY(!b.data());
        QCOMPARE(c.data(), data);
        QCOMPARE(c.size(), size);
        QVERIFY(holds(c, 'x'));

        // Self-move assignment through a reference must keep c's block and contents.
        LargeBuffer& self = c;
        c = std::move(self);
        QCOMPARE(c.data(), data);
        QVERIFY(holds(c, 'x'));
    }
}

void TestLargeBuffer::preparedStorageKeepsItsContents()
{
    // Large enough to be marked; part of it already written.
    const qsizetype count = LargeBuffer::kMappedAlone / qsizetype(sizeof(quint64)) + 1000;
    QList<quint64> list;
    list.reserve(count);
    for (qsizetype i = 0; i < 1000; ++i)
        list.append(quint64(i) * 7);
    // Called on the whole reserved capacity after 1000 elements are written; the loop below shows
    // both the written elements and the later appends survive.
    LargeBuffer::prepareToFill(list.data(), list.capacity() * qsizetype(sizeof(quint64)));
    for (qsizetype i = 1000; i < count; ++i)
        list.append(quint64(i) * 7);
    QCOMPARE(list.size(), count);
    for (qsizetype i = 0; i < count; ++i) {
        if (list.at(i) != quint64(i) * 7)
            QFAIL(qPrintable(QStringLiteral("element %1 changed").arg(i)));
    }

    // Small or missing storage is left alone.
    QList<quint64> small(10, 3);
    LargeBuffer::prepareToFill(small.data(), small.size() * qsizetype(sizeof(quint64)));
    QCOMPARE(small, QList<quint64>(10, 3));
    // Null storage, with zero or with a large length, must be accepted without effect.
    LargeBuffer::prepareToFill(nullptr, 0);
    LargeBuffer::prepareToFill(nullptr, LargeBuffer::kMappedAlone);
}

void TestLargeBuffer::freedBlocksAreReused()
{
#if defined(Q_OS_LINUX) && defined(MADV_FREE)
    // Drops blocks kept by earlier tests so the next allocation can only reuse a's.
    LargeBuffer::releaseKept();
    const qsizetype size = 3 * LargeBuffer::kHugePage + 5;
    LargeBuffer a;
    QVERIFY(a.allocate(size));
    fill(a, 'a');
    const char* freed = a.data();
    a.reset();

    // The next block of about its size is the freed one; a second one taken
    // while the first is in use is another.
    LargeBuffer b;
    // A request 100 bytes smaller still takes the freed block.
    QVERIFY(b.allocate(size - 100));
    QCOMPARE(b.data(), freed);
    LargeBuffer c;
    QVERIFY(c.allocate(size));
    QVERIFY(c.data() != b.data());
    // Filling both and checking both shows the two blocks do not overlap.
    fill(b, 'b');
    fill(c, 'c');
    QVERIFY(holds(b, 'b'));
    QVERIFY(holds(c, 'c'));

    // A kept block more than twice as large as asked for is left alone.
    b.reset();
    LargeBuffer d;
    // The kept block is 3 * kHugePage + 5 bytes, more than twice this request, so it is not handed
    // out here.
    QVERIFY(d.allocate(LargeBuffer::kHugePage));
    QVERIFY(d.data() != freed);
    fill(d, 'd');
    QVERIFY(holds(d, 'd'));
    // Writing d must not have touched c.
    QVERIFY(holds(c, 'c'));
    // Leaves no kept blocks behind for later tests.
    LargeBuffer::releaseKept();
#else
    QSKIP("freed blocks are kept for reuse on Linux only");
#endif
}

QTEST_GUILESS_MAIN(TestLargeBuffer)
#include "tst_largebuffer.moc"

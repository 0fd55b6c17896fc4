// The descriptor holder: one owner, one close.
#include "platform/UniqueFd_unix.h"

#include <QTest>

#include <cerrno>
#include <fcntl.h>

namespace {

bool IsOpenDescriptor(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

// Both ends of a fresh pipe.
std::pair<int, int> Pipe()
{
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0)
        qFatal("no pipe");
    return {ends[0], ends[1]};
}

} // namespace

class TestUniqueFd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void closesWhenItGoes();
    void movesItsOwnership();
    void releaseHandsOverWithoutClosing();
};

void TestUniqueFd::closesWhenItGoes()
{
    const auto [a, b] = Pipe();
    {
        const TUniqueFd holder(a);
        TUniqueFd other(b);
        QVERIFY(IsOpenDescriptor(a));
        other.Reset(); // a reset closes too
        QVERIFY(!IsOpenDescriptor(b));
        QVERIFY(!other.IsOpen());
    }
    QVERIFY(!IsOpenDescriptor(a));
}

void TestUniqueFd::movesItsOwnership()
{
    const auto [a, b] = Pipe();
    TUniqueFd first(a);
    TUniqueFd second(std::move(first));
    QVERIFY(!first.IsOpen()); // NOLINT(bugprone-use-after-move): the moved-from holder is empty
    QCOMPARE(second.Get(), a);
    // A holder given another descriptor closes its own.
    second = TUniqueFd(b);
    QVERIFY(!IsOpenDescriptor(a));
    QCOMPARE(second.Get(), b);
    second = std::move(second); // NOLINT: a move onto itself keeps the descriptor
    QVERIFY(IsOpenDescriptor(b));
}

void TestUniqueFd::releaseHandsOverWithoutClosing()
{
    const auto [a, b] = Pipe();
    int released = -1;
    {
        TUniqueFd holder(a);
        released = holder.Release();
        QVERIFY(!holder.IsOpen());
    }
    QCOMPARE(released, a);
    QVERIFY(IsOpenDescriptor(a));
    ::close(a);
    ::close(b);
}

QTEST_GUILESS_MAIN(TestUniqueFd)
#include "tst_unique_fd.moc"

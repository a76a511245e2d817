// Differential target: the tail read backwards from the end of a file must
// equal the last lines of the whole file read naively, for any bytes, any mix
// of LF, CR LF and lone CR, and any invalid UTF-8.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

#include "jobs/results/tailreader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    // The first bytes choose the line count and a small chunk size, so
    // chunk boundaries fall everywhere, also between the CR and LF of a pair,
    // and a small display limit, so that lines are cut often.
    const int lineCount = 1 + data[0] % 45;
    const qint64 chunk = 1 + data[1] % 17;
    const int lineChars = 1 + data[2] % 40;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 3), static_cast<int>(size - 3));

    static const QString path = [] {
        std::atexit([] { QFile::remove(QStringLiteral("/tmp/fuzz_tailreader.%1.out").arg(getpid())); });
        return QStringLiteral("/tmp/fuzz_tailreader.%1.out").arg(getpid());
    }();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        abort();
    file.write(bytes);
    file.close();

    const TailReader::Result tail = TailReader::readTail(path, lineCount, TailReader::maxTailBytes, chunk, lineChars);
    if (!tail.ok || tail.text != TailReader::tailOfBytes(bytes, lineCount, lineChars))
        abort();
    return 0;
}

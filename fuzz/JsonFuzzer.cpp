// Feeds arbitrary replies and member names to the JSON readers and the text helpers. Beyond not
// crashing, each reader must return the default or a piece of the reply.
#include "core/Json.h"
#include "core/SecretMask.h"

#include <cstdint>
#include <cstdlib>

namespace {
void Check(bool condition) {
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // First byte: length of the member name, taken from the end of the input.
    const std::size_t nameLength = data[0] % 16 < size - 1 ? data[0] % 16 : size - 1;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t replyLength = size - 1 - nameLength;
    const QString reply = QString::fromUtf8(bytes, static_cast<qsizetype>(replyLength));
    const QString name = QString::fromUtf8(bytes + replyLength, static_cast<qsizetype>(nameLength));

    const QString dflt = QStringLiteral("<\x01 default>");
    const QString text = JsonGetString(reply, name, dflt);
    Check(text == dflt || reply.contains(text));
    JsonGetInt(reply, name, -1);
    JsonGetBool(reply, name);
    const QString list = JsonGetList(reply, name, dflt);
    Check(list == dflt || !list.contains(u'"'));

    UnescapeText(reply);
    const QString encoded = UrlEncode(reply);
    Check(!encoded.contains(u' ') && !encoded.contains(u'&') && !encoded.contains(u'='));
    Check(CompareVersion(reply, name) == -CompareVersion(name, reply));
    Check(CompareVersion(reply, reply) == 0);
    MaskSecrets(reply);
    return 0;
}

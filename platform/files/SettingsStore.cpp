#include "platform/files/SettingsStore.h"

#include "platform/files/DataFolder.h"

#include <QFileInfo>
#include <QList>
#include <QStringDecoder>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr QByteArrayView kHeader = "REGEDIT4";
constexpr QByteArrayView kNewHeader = "Windows Registry Editor Version 5.00";
constexpr QByteArrayView kBom = "\xEF\xBB\xBF";

struct ParsedLine {
    enum class Kind { Other, Section, Value };
    Kind kind = Kind::Other;
    QString section; // Kind::Section
    QString name;    // Kind::Value
    StoredValue value;
};

QByteArrayView Trimmed(QByteArrayView line) {
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && (line[begin] == ' ' || line[begin] == '\t'))
        ++begin;
    while (end > begin && (line[end - 1] == ' ' || line[end - 1] == '\t' || line[end - 1] == '\r'))
        --end;
    return line.sliced(begin, end - begin);
}

// Strict UTF-8: a line that is not valid UTF-8 is not understood and is left as it is. A U+FEFF at
// the start of a name or value is a character of it (the file's own byte-order mark is dealt with
// apart), so the decoder must not drop it.
bool DecodeUtf8(QByteArrayView bytes, QString* out) {
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    *out = decoder.decode(bytes);
    return !decoder.hasError();
}

// Reads a quoted string starting at line[at] == '"'; on success *end is just past the closing
// quote. The escapes are the store's own: \\, \", \n and \r; any other backslash stays as written.
bool ReadQuoted(QByteArrayView line, qsizetype at, QByteArray* out, qsizetype* end) {
    out->clear();
    for (qsizetype i = at + 1; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            *end = i + 1;
            return true;
        }
        if (c == '\\' && i + 1 < line.size()) {
            const char next = line[i + 1];
            if (next == '\\' || next == '"' || next == 'n' || next == 'r') {
                *out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
                ++i;
                continue;
            }
        }
        *out += c;
    }
    return false;
}

bool ParseDword(QByteArrayView data, std::int32_t* number) {
    constexpr QByteArrayView prefix = "dword:";
    if (data.size() <= prefix.size() || data.size() > prefix.size() + 8 ||
        qstrnicmp(data.data(), prefix.data(), prefix.size()) != 0)
        return false;
    std::uint32_t value = 0;
    for (const char c : data.sliced(prefix.size())) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    *number = static_cast<std::int32_t>(value);
    return true;
}

ParsedLine ParseLine(QByteArrayView raw) {
    ParsedLine parsed;
    const QByteArrayView line = Trimmed(raw);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
        if (DecodeUtf8(line.sliced(1, line.size() - 2), &parsed.section))
            parsed.kind = ParsedLine::Kind::Section;
        return parsed;
    }
    if (line.isEmpty() || line.front() != '"')
        return parsed;
    QByteArray name;
    qsizetype at = 0;
    if (!ReadQuoted(line, 0, &name, &at) || name.isEmpty() || !DecodeUtf8(name, &parsed.name))
        return parsed;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
        ++at;
    if (at >= line.size() || line[at] != '=')
        return parsed;
    parsed.kind = ParsedLine::Kind::Value;
    parsed.value.type = StoredValue::Type::Unreadable;
    const QByteArrayView data = Trimmed(line.sliced(at + 1));
    if (!data.isEmpty() && data.front() == '"') {
        QByteArray text;
        qsizetype end = 0;
        if (ReadQuoted(data, 0, &text, &end) && end == data.size() && DecodeUtf8(text, &parsed.value.text)) {
            // A registry text ends at its first null character.
            const qsizetype nul = parsed.value.text.indexOf(QChar(0));
            if (nul >= 0)
                parsed.value.text.truncate(nul);
            parsed.value.type = StoredValue::Type::Text;
        }
    } else if (ParseDword(data, &parsed.value.number)) {
        parsed.value.type = StoredValue::Type::Number;
    }
    return parsed;
}

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QByteArray Quote(const QString& text) {
    QByteArray out = "\"";
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    out += '"';
    return out;
}

QByteArray ReadWholeFile(const QString& path) {
    QByteArray content;
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return content;
    char buffer[8192];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        content.append(buffer, n);
    }
    close(fd);
    return content;
}

// Holds the exclusive write lock of a store for the lifetime of the object.
class WriteLock {
public:
    explicit WriteLock(const QString& lockPath) {
        m_fd = open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0)
            return;
        while (flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                close(m_fd);
                m_fd = -1;
                return;
            }
        }
    }
    ~WriteLock() {
        if (m_fd >= 0)
            close(m_fd); // closing the last descriptor releases the lock
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace

StoredValue SettingsStore::Find(const QByteArray& content, const QString& section, const QString& name) {
    StoredValue found;
    bool inSection = false;
    for (qsizetype start = 0; start < content.size();) {
        qsizetype newline = content.indexOf('\n', start);
        if (newline < 0)
            newline = content.size();
        const QByteArrayView line = Trimmed(QByteArrayView(content).sliced(start, newline - start));
        start = newline + 1;
        // Cheap pre-check: only section headers and value lines can matter.
        if (line.isEmpty() || (line.front() != '[' && (!inSection || line.front() != '"')))
            continue;
        const ParsedLine parsed = ParseLine(line);
        if (parsed.kind == ParsedLine::Kind::Section)
            inSection = SameName(parsed.section, section);
        else if (line.front() == '[')
            inSection = false; // a header we cannot read starts a section that is not ours
        else if (parsed.kind == ParsedLine::Kind::Value && SameName(parsed.name, name))
            found = parsed.value;
    }
    return found;
}

QByteArray SettingsStore::Update(const QByteArray& content, const QString& section, const QString& name,
                                 const QByteArray& valueLine) {
    if (valueLine.isEmpty() && Find(content, section, name).type == StoredValue::Type::Absent)
        return content; // nothing to remove
    QList<QByteArray> lines = content.split('\n');
    if (content.endsWith('\n') || content.isEmpty())
        lines.removeLast();

    QByteArrayView first = lines.isEmpty() ? QByteArrayView() : QByteArrayView(lines.front());
    if (first.startsWith(kBom))
        first = first.sliced(kBom.size());
    first = Trimmed(first);
    if (first != kHeader && first != kNewHeader) {
        lines.prepend(QByteArray());
        lines.prepend(kHeader.toByteArray());
    }

    QList<qsizetype> matches;
    qsizetype firstSection = -1;
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArrayView line = Trimmed(lines[i]);
        if (line.isEmpty())
            continue;
        if (line.front() == '[') {
            const ParsedLine parsed = ParseLine(line);
            inSection = parsed.kind == ParsedLine::Kind::Section && SameName(parsed.section, section);
            if (inSection && firstSection < 0)
                firstSection = i;
            continue;
        }
        if (!inSection)
            continue;
        const ParsedLine parsed = ParseLine(line);
        if (parsed.kind == ParsedLine::Kind::Value && SameName(parsed.name, name))
            matches.append(i);
    }
    // A new value goes after the last non-empty line of the section's first block, which ends
    // at the next header.
    qsizetype insertAt = firstSection + 1;
    if (firstSection >= 0) {
        for (qsizetype i = firstSection + 1; i < lines.size(); ++i) {
            const QByteArrayView line = Trimmed(lines[i]);
            if (!line.isEmpty() && line.front() == '[')
                break;
            if (!line.isEmpty())
                insertAt = i + 1;
        }
    }

    if (valueLine.isEmpty()) {
        for (qsizetype k = matches.size() - 1; k >= 0; --k)
            lines.removeAt(matches[k]);
    } else if (!matches.isEmpty()) {
        lines[matches.front()] = valueLine;
        for (qsizetype k = matches.size() - 1; k > 0; --k)
            lines.removeAt(matches[k]);
    } else if (firstSection >= 0) {
        lines.insert(insertAt, valueLine);
    } else {
        if (!Trimmed(lines.back()).isEmpty())
            lines.append(QByteArray());
        lines.append('[' + section.toUtf8() + ']');
        lines.append(valueLine);
    }
    QByteArray out = lines.join('\n');
    out += '\n';
    return out;
}

QByteArray SettingsStore::TextLine(const QString& name, const QString& text) {
    // A registry text ends at its first null character; keep the file free of them.
    const qsizetype nul = text.indexOf(QChar(0));
    return Quote(name) + '=' + Quote(nul >= 0 ? text.left(nul) : text);
}

QByteArray SettingsStore::NumberLine(const QString& name, std::int32_t number) {
    return Quote(name) +
           "=dword:" + QByteArray::number(static_cast<std::uint32_t>(number), 16).rightJustified(8, '0');
}

StoredValue SettingsStore::Read(const QString& section, const QString& name) const {
    return Find(ReadWholeFile(m_strPath), section, name);
}

bool SettingsStore::WriteText(const QString& section, const QString& name, const QString& text) {
    return Replace(section, name, TextLine(name, text));
}

bool SettingsStore::WriteNumber(const QString& section, const QString& name, std::int32_t number) {
    return Replace(section, name, NumberLine(name, number));
}

bool SettingsStore::Remove(const QString& section, const QString& name) {
    return Replace(section, name, QByteArray());
}

bool SettingsStore::Replace(const QString& section, const QString& name, const QByteArray& valueLine) {
    if (name.isEmpty() || section.isEmpty())
        return false;
    const QString folder = QFileInfo(m_strPath).absolutePath();
    if (!EnsurePrivateFolder(folder))
        return false;
    WriteLock lock(m_strPath + QStringLiteral(".lock"));
    if (!lock.Held())
        return false;

    // Only the lock holder writes the temporary file, so a fixed name is safe, and a copy that is
    // there now was left by a writer that was killed. It holds the stored password and token, so
    // it goes at once, even when this write changes nothing.
    const QByteArray target = QFile::encodeName(m_strPath);
    const QByteArray temporary = target + ".tmp";
    unlink(temporary.constData());

    const QByteArray before = ReadWholeFile(m_strPath);
    const QByteArray after = Update(before, section, name, valueLine);
    if (after == before)
        return true;

    const int fd = open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    bool ok = fchmod(fd, 0600) == 0 && WriteAllToDescriptor(fd, after) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temporary.constData(), target.constData()) != 0) {
        unlink(temporary.constData());
        return false;
    }
    // The copy is synced before the rename, so even a power failure leaves the old or the new file,
    // never a broken one. The folder is not synced after the rename: that would only make the new
    // value survive a power failure in the next moments, at the price of a journal commit (several
    // milliseconds) on every write.
    return true;
}

/*
 * Builds the report text for the toolkit's exception: the failure code as eight hex digits, the
 * function, the file and the line, then the system text for the code.
 */
#include "core/VekException.h"

bool CVekException::GetErrorMessage(QString* text, int maxChars, UINT* helpContext) const {
    // The help context is zeroed on every call, whether or not any text is found.
    if (helpContext)
        *helpContext = 0;
    const QString system = SystemErrorText(m_hr);
    if (system.isEmpty()) {
        if (text)
            text->clear();
        return false;
    }
    // The result keeps at most maxChars - 1 characters: maxChars 10 keeps 9, and zero or less
    // gives empty text.
    if (text) {
        // Put together piece by piece: a name holding "%1" must not be taken for a placeholder.
        const QString full = QStringLiteral("ERROR: 0x") +
                             QStringLiteral("%1").arg(static_cast<std::uint32_t>(m_hr), 8, 16, QChar(u'0')) +
                             QStringLiteral(" @ ") + QString::fromUtf8(m_pszFunction ? m_pszFunction : "") +
                             QStringLiteral(" (") + QString::fromUtf8(m_pszFile ? m_pszFile : "") +
                             QStringLiteral(": ") + QString::number(m_nLine) + QStringLiteral(")\n") + system;
        *text = maxChars > 0 ? full.left(maxChars - 1) : QString();
    }
    return true;
}

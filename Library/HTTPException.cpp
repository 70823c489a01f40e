/*
 * Builds the exception raised for error statuses, keeping the server's body and status, and turns
 * that body into text only when it is valid UTF-8.
 */
#include "Library/HTTPException.h"

#include <QStringDecoder>

HTTPException::HTTPException(int httpStatus, Bytes data)
    : HTTPException(kName, "Internet Error (" + std::to_string(httpStatus) + ")", httpStatus, std::move(data))
{
}

HTTPException::HTTPException(std::string name, std::string reason, int httpStatus, Bytes data)
    : platform::Exception(std::move(name), std::move(reason))
    , m_data(std::move(data))
    , m_httpStatus(httpStatus)
{
}

std::optional<std::string> HTTPException::errorString() const
{
    if (m_data.empty())
        return std::string("No error message given.");
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(QByteArrayView(m_data.data(), static_cast<qsizetype>(m_data.size())));
    // Any invalid sequence in the body sets hasError(); otherwise the bytes are returned as they
    // stand, since they have just been shown to be UTF-8.
    if (decoder.hasError())
        return std::nullopt;
    return std::string(m_data.begin(), m_data.end());
}

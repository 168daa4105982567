/*
 * Keeps each message twice: as the QString for display and as UTF-8 bytes for what().
 */
#include "export/ExportError.h"

EDataExportError::EDataExportError(const QString& message, std::int32_t code, const QString& detail)
    : std::runtime_error(message.toStdString()), message_(message), code_(code), detail_(detail) {}

EXmlSaveError::EXmlSaveError(const QString& message)
    : std::runtime_error(message.toStdString()), message_(message) {}

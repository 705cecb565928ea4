/*
 * Wraps a URL's contents as a regular file and makes the read error, code -1.
 */
#include "nvk/ShareableFileDocument.h"

namespace nvk {

Error shareableFileDocumentReadError() { return Error(kShareableFileDocumentErrorDomain, -1); }

FileWrapper shareableFileWrapper(const URL& url) { return FileWrapper::regularFile(FileWrapper::readContents(url)); }

}  // namespace nvk

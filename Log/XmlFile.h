// Reads an XML file into a document, for the Log and Language libraries. Only a regular file (or
// a link to one) is read: a folder, a FIFO or a device in its place is never handed to the parser
// and never waited on.
#ifndef DUPLICATOR_XMLFILE_H
#define DUPLICATOR_XMLFILE_H

#include <cstddef>
#include <string>

#include <pugixml.hpp>

// What a read found at the path.
enum class XmlFileState {
    Read,       // the document is loaded
    Missing,    // nothing is there (ENOENT)
    Unreadable, // a file is there but cannot be opened or read (EACCES, EIO, ...)
    NotAFile,   // a folder, a FIFO, a device or a socket is there
    TooLarge,   // the file holds more bytes than the limit
    TooDeep,    // its elements nest deeper than the limit
    Malformed,  // it is no well-formed XML
};

// Bounds of a file that is read; 0 means no bound.
struct XmlFileLimits {
    size_t maxBytes = 0;
    unsigned maxDepth = 0; // elements nested inside one another, the document element counting 1
};

struct XmlFileResult {
    XmlFileState state = XmlFileState::Missing;
    int error = 0;                // the errno of an Unreadable file
    pugi::xml_parse_result parse; // the parser's result of a Malformed file
    // A short reason for a report ("Permission denied", "more than 1048576 bytes", ...).
    std::string Why(const XmlFileLimits &limits) const;
};

// Loads the file at path into doc with the parse options given; a file beyond the limits is
// refused without being parsed (too large) or kept (too deep). doc is left empty unless the
// state is Read.
XmlFileResult ReadXmlFile(pugi::xml_document &doc, const std::string &path, unsigned options,
                          const XmlFileLimits &limits);

// ReadXmlFile without limits, as pugi::xml_document::load_file reports it: a path where nothing
// is gives status_file_not_found; a file that cannot be read, or anything but a regular file,
// gives status_io_error.
pugi::xml_parse_result LoadXmlFile(pugi::xml_document &doc, const std::string &path,
                                   unsigned options = pugi::parse_default);

#endif

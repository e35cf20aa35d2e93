// Reads an XML file into a document, for the Log and Language libraries. Only a regular file (or
// a link to one) is read: a folder, a FIFO or a device in its place is never handed to the parser
// and never waited on.
#ifndef DUPLICATOR_XMLFILE_H
#define DUPLICATOR_XMLFILE_H

#include <string>

#include <pugixml.hpp>

// Loads the file at path into doc with the parse options given, as pugi::xml_document::load_file
// does. A file that cannot be opened gives status_file_not_found; anything but a regular file, or
// a read that fails, gives status_io_error. doc is left empty on any failure.
pugi::xml_parse_result LoadXmlFile(pugi::xml_document &doc, const std::string &path,
                                   unsigned options = pugi::parse_default);

#endif

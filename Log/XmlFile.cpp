/*
 * Reads an XML file into a pugixml document and, when that fails, tells apart a missing file, an
 * unreadable one, something that is no regular file, one too large, one nested too deep and a
 * parse error. ReadXmlFile opens without blocking, judges the kind and size through the open
 * descriptor, reads in chunks while recounting the size, parses, and only then measures the
 * nesting with DeeperThan. Every failure leaves doc empty. Why turns a result into a phrase for a
 * report, and LoadXmlFile folds the states into a pugixml parse result for callers that only test
 * success.
 */
#include "XmlFile.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Empties doc, so that after any failure the caller never holds a tree from an earlier load.
XmlFileResult Failure(pugi::xml_document &doc, XmlFileState state, int error = 0)
{
    doc.reset();
    XmlFileResult result;
    result.state = state;
    result.error = error;
    return result;
}

// Whether an element lies more than limit elements deep. Walks the tree without recursion, so
// that no nesting can exhaust the stack.
bool DeeperThan(const pugi::xml_document &doc, unsigned limit)
{
    // For <a><b/></a> with limit 1, a makes depth 1 and b makes 2 > 1, so true. With limit 2, the
    // climb from b past a to the document node brings depth back to 0, and the walk ends with
    // false.
    unsigned depth = 0; // elements from the document node down to node, node included
    pugi::xml_node node = doc.first_child();
    while (node) {
        if (node.type() == pugi::node_element && ++depth > limit)
            return true;
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        // Up to the next sibling, leaving every element passed on the way.
        while (node && !node.next_sibling()) {
            if (node.type() == pugi::node_element)
                --depth;
            node = node.parent();
        }
        // The climb went past the document node to its null parent, so the whole tree has been
        // walked.
        if (!node)
            break;
        // The node left for its sibling was counted when it was entered; a declaration or text
        // node never was.
        if (node.type() == pugi::node_element)
            --depth;
        node = node.next_sibling();
    }
    return false;
}

} // namespace

std::string XmlFileResult::Why(const XmlFileLimits &limits) const
{
    switch (state) {
    case XmlFileState::Read:
        return "read";
    case XmlFileState::Missing:
        return "no such file";
    case XmlFileState::Unreadable:
        return strerror(error);
    case XmlFileState::NotAFile:
        return "not a regular file";
    case XmlFileState::TooLarge:
        return "more than " + std::to_string(limits.maxBytes) + " bytes";
    case XmlFileState::TooDeep:
        return "elements nested more than " + std::to_string(limits.maxDepth) + " deep";
    case XmlFileState::Malformed:
        break;
    }
    // Malformed, and any state outside the cases above, gives the parser's own description and
    // byte offset.
    return std::string(parse.description()) + " at offset " + std::to_string(parse.offset);
}

XmlFileResult ReadXmlFile(pugi::xml_document &doc, const std::string &path, unsigned options,
                          const XmlFileLimits &limits)
{
    // Non-blocking, so that opening a FIFO does not wait for a writer; the check below refuses it.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            return Failure(doc, XmlFileState::Missing);
        // A socket cannot be opened at all: something is there, but no file.
        struct stat st {
        };
        // open fails on a socket with an errno other than ENOENT; stat tells that case apart from
        // a permission or read error, which stays Unreadable.
        if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            return Failure(doc, XmlFileState::NotAFile);
        return Failure(doc, XmlFileState::Unreadable, error);
    }
    struct stat st {
    };
    // The kind and size are judged through the descriptor, so they are those of the file actually
    // opened, even if the path is replaced meanwhile.
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        close(fd);
        return Failure(doc, XmlFileState::Unreadable, error);
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return Failure(doc, XmlFileState::NotAFile);
    }
    // A zero maxBytes means no size bound; a zero maxDepth likewise skips the depth walk below.
    const bool bounded = limits.maxBytes != 0;
    if (bounded && static_cast<unsigned long long>(st.st_size) > limits.maxBytes) {
        close(fd);
        return Failure(doc, XmlFileState::TooLarge);
    }
    std::string text;
    char chunk[16384];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            close(fd);
            return Failure(doc, XmlFileState::Unreadable, error);
        }
        if (n == 0)
            break;
        text.append(chunk, static_cast<size_t>(n));
        // The file may have grown since fstat.
        if (bounded && text.size() > limits.maxBytes) {
            close(fd);
            return Failure(doc, XmlFileState::TooLarge);
        }
    }
    close(fd);
    XmlFileResult result;
    // pugixml copies the buffer, so text may go out of scope after this.
    result.parse = doc.load_buffer(text.data(), text.size(), options);
    if (!result.parse) {
        // The failed parse result stays in result, so Why can give its description and offset.
        doc.reset();
        result.state = XmlFileState::Malformed;
        return result;
    }
    if (limits.maxDepth != 0 && DeeperThan(doc, limits.maxDepth))
        return Failure(doc, XmlFileState::TooDeep);
    result.state = XmlFileState::Read;
    return result;
}

pugi::xml_parse_result LoadXmlFile(pugi::xml_document &doc, const std::string &path,
                                   unsigned options)
{
    const XmlFileResult result = ReadXmlFile(doc, path, options, XmlFileLimits());
    // Only these two states carry a real parse result; for Malformed it holds the error and its
    // offset.
    if (result.state == XmlFileState::Read || result.state == XmlFileState::Malformed)
        return result.parse;
    pugi::xml_parse_result failure;
    // Any other state becomes a file-not-found or I/O status with offset 0, so a caller that
    // prints description and offset sees no stale position.
    failure.status =
        result.state == XmlFileState::Missing ? pugi::status_file_not_found : pugi::status_io_error;
    failure.offset = 0;
    return failure;
}

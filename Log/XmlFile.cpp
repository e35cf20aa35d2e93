#include "XmlFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

pugi::xml_parse_result Failure(pugi::xml_document &doc, pugi::xml_parse_status status)
{
    doc.reset();
    pugi::xml_parse_result result;
    result.status = status;
    result.offset = 0;
    return result;
}

} // namespace

pugi::xml_parse_result LoadXmlFile(pugi::xml_document &doc, const std::string &path,
                                   unsigned options)
{
    // Non-blocking, so that opening a FIFO does not wait for a writer; the check below refuses it.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return Failure(doc, pugi::status_file_not_found);
    struct stat st {
    };
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return Failure(doc, pugi::status_io_error);
    }
    std::string text;
    char chunk[16384];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            return Failure(doc, pugi::status_io_error);
        }
        if (n == 0)
            break;
        text.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    return doc.load_buffer(text.data(), text.size(), options);
}

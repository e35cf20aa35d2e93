/*
 * Lists a DVD-Video's titles through libdvdread with its log output silenced: the video manager's
 * title table gives each title's set, chapters and angles, and the title's own set gives its
 * playback length. DvdTitles opens the manager (IFO 0) and, for each title, that title's set,
 * closing each handle it opened.
 */
#include "DvdTitles.h"

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>

#include <cstdarg>
#include <cstdio>

namespace
{

void quiet(void *, dvd_logger_level_t, const char *, va_list) {}
const dvd_logger_cb kQuiet = {quiet};

int bcd(uint8_t v)
{
    // Decodes one packed BCD byte, e.g. 0x35 gives 3 × 10 + 5 = 35.
    return (v >> 4) * 10 + (v & 0x0f);
}

std::string lengthOf(ifo_handle_t *vts, int vtsTitle)
{
    // vtsTitle is 1-based; a missing table or an out-of-range index gives "?" instead of reading
    // past the tables.
    if (!vts || !vts->vts_ptt_srpt || vtsTitle < 1 || vtsTitle > vts->vts_ptt_srpt->nr_of_srpts)
        return "?";
    const int pgcn = vts->vts_ptt_srpt->title[vtsTitle - 1].ptt[0].pgcn;
    if (!vts->vts_pgcit || pgcn < 1 || pgcn > vts->vts_pgcit->nr_of_pgci_srp)
        return "?";
    const dvd_time_t &t = vts->vts_pgcit->pgci_srp[pgcn - 1].pgc->playback_time;
    char text[32];
    // The top two bits of frame_u hold the frame rate, so only the low six bits form the frame
    // count.
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%02d", bcd(t.hour), bcd(t.minute),
                  bcd(t.second), bcd(t.frame_u & 0x3f));
    return text;
}

} // namespace

std::vector<std::string> DvdTitles(const std::string &path)
{
    std::vector<std::string> titles;
    dvd_reader_t *dvd = DVDOpen2(nullptr, &kQuiet, path.c_str());
    if (!dvd)
        return titles;
    if (ifo_handle_t *vmg = ifoOpen(dvd, 0)) {
        for (int i = 0; vmg->tt_srpt && i < vmg->tt_srpt->nr_of_srpts; ++i) {
            const title_info_t &info = vmg->tt_srpt->title[i];
            // A set that fails to open gives a null vts, and the line is still written with length
            // "?".
            ifo_handle_t *vts = ifoOpen(dvd, info.title_set_nr);
            char line[160];
            std::snprintf(line, sizeof line, "title %d: set %d, chapters %d, angles %d, length %s",
                          i + 1, info.title_set_nr, info.nr_of_ptts, info.nr_of_angles,
                          lengthOf(vts, info.vts_ttn).c_str());
            titles.push_back(line);
            if (vts)
                ifoClose(vts);
        }
        ifoClose(vmg);
    }
    DVDClose(dvd);
    return titles;
}

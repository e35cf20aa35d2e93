// What the panel and erase suites share: the library initialised over a folder of virtual
// burners, burners made with a medium of a given type, and the library's log lines.
#ifndef DUPLICATOR_TESTS_DISCJOBTESTSUPPORT_H
#define DUPLICATOR_TESTS_DISCJOBTESTSUPPORT_H

#include "CorvaneTestSupport.h"

class DiscJobTest : public VirtualBurnerTest
{
  protected:
    void SetUp() override
    {
        VirtualBurnerTest::SetUp();
        ASSERT_EQ(CVInit_burner(), 1);
    }
    // A burner with a medium file holding content ("" = blank) and an optional medium type.
    void addBurner(const std::string &name, const std::string &content,
                   const std::string &type = "")
    {
        burners.add(name);
        if (!type.empty())
            burners.putFile(name, "type", type + "\n");
        burners.setMedium(name, content);
    }
    // The device index of the burner named name; -1 when not listed.
    static int indexOf(const std::string &name)
    {
        for (int i = 0; i < CVGetDRDeviceCount(); ++i)
            if (NameAt(i) == name)
                return i;
        return -1;
    }
    std::string medium(const std::string &name) const { return burners.folder(name) + "/disc.img"; }
    std::string ejected(const std::string &name) const
    {
        return burners.folder(name) + "/ejected.img";
    }

    TempDir work{"corvane-discjobs"};
    LogLines log;
};

#endif

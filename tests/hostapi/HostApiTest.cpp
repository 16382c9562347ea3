/*
 * Checks the error contract of the host API: a null object raises HostError with E_POINTER, and a
 * HostError keeps its code and text.
 */
#include "host/api/HostApi.h"

#include <gtest/gtest.h>

TEST(HostApi, NullObjectsRaiseInvalidPointer)
{
    auto expectPointerError = [](auto&& call) {
        try {
            call();
            // Reached when the call returned without throwing.
            FAIL() << "no HostError";
        } catch (const HostError& e) {
            EXPECT_EQ(e.Code(), E_POINTER);
        }
    };
    expectPointerError([] { HostSearch(nullptr, ""); });
    expectPointerError([] { PlaybackPlay(nullptr); });
    expectPointerError([] { PlaylistAddFile(nullptr, "/a.mp3", 0); });
    expectPointerError([] { FileListGetCount(nullptr); });
    expectPointerError([] { FileGetArtist(nullptr); });
}

TEST(HostApi, ErrorCarriesCodeAndMessage)
{
    HostError e(E_FAIL, "the server refused");
    EXPECT_EQ(e.Code(), E_FAIL);
    EXPECT_STREQ(e.what(), "the server refused");
    // Built without a message, what() still gives the code in hex.
    EXPECT_NE(std::string(HostError(E_INVALIDARG).what()).find("0x80070057"), std::string::npos);
}

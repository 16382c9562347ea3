/*
 * Stands in for a host's music file: tests set the public fields, and the getters hand them back.
 * Each getter passes its operation name and value through Log, which records the name, then throws
 * if that operation was chosen to fail, or else returns the value. Tests can therefore check both
 * the results and the exact order of the host calls.
 */
#pragma once
// A host file with set values that logs which operations were called.

#include "host/api/HostApi.h"

#include <functional>
#include <string>
#include <vector>

class CFakeFile : public MJFile {
public:
    std::string strFilename, strArtist, strAlbum, strName, strGenre, strComment;
    std::string strCustom1, strCustom2, strCustom3, strType, strLyrics, strNotes;
    std::string strFileSizeText, strFileDateText, strDurationText, strLastPlayedText;
    std::int32_t nDuration = 0, nYear = 0, nBitrate = 0, nTrack = 0, nPlayCounter = 0, nRating = 0;
    // Answers of GetImageFile by mode; mode 2 may make a file first.
    std::function<std::string(std::int32_t)> fnImageFile = [](std::int32_t) { return std::string(); };
    // Compared with the logged name, which has no "Get": "Artist" makes GetArtist throw, and
    // "ImageFile2" fails mode 2 alone.
    std::string strFailOn;  // the operation that throws HostError(E_FAIL)

    // Grows with every getter call and is not emptied here; a test that wants to look at one step
    // clears it first.
    std::vector<std::string> vecCalls;

    std::string GetFilename() override { return Log("Filename", strFilename); }
    std::string GetArtist() override { return Log("Artist", strArtist); }
    std::string GetAlbum() override { return Log("Album", strAlbum); }
    std::string GetName() override { return Log("Name", strName); }
    std::int32_t GetDuration() override { return Log("Duration", nDuration); }
    std::string GetGenre() override { return Log("Genre", strGenre); }
    std::int32_t GetYear() override { return Log("Year", nYear); }
    std::string GetComment() override { return Log("Comment", strComment); }
    std::int32_t GetBitrate() override { return Log("Bitrate", nBitrate); }
    std::int32_t GetTrackNumber() override { return Log("TrackNumber", nTrack); }
    std::string GetCustom1() override { return Log("Custom1", strCustom1); }
    std::string GetCustom2() override { return Log("Custom2", strCustom2); }
    std::string GetCustom3() override { return Log("Custom3", strCustom3); }
    std::int32_t GetPlayCounter() override { return Log("PlayCounter", nPlayCounter); }
    std::int32_t GetRating() override { return Log("Rating", nRating); }
    std::string GetType() override { return Log("Type", strType); }
    std::string GetLyrics() override { return Log("Lyrics", strLyrics); }
    std::string GetNotes() override { return Log("Notes", strNotes); }
    std::string GetImageFile(std::int32_t nMode) override
    {
        // The callback runs before Log is entered, so a file it makes exists even when the call
        // then throws. The mode is part of the logged name, for example "ImageFile1".
        return Log("ImageFile" + std::to_string(nMode), fnImageFile(nMode));
    }
    std::string GetFileSizeText() override { return Log("FileSizeText", strFileSizeText); }
    std::string GetFileDateText() override { return Log("FileDateText", strFileDateText); }
    std::string GetDurationText() override { return Log("DurationText", strDurationText); }
    std::string GetLastPlayedText() override { return Log("LastPlayedText", strLastPlayedText); }

private:
    template <class T>
    T Log(const std::string& strOp, T value)
    {
        // Recorded before the failure check, so a call that throws is in the log as well.
        vecCalls.push_back(strOp);
        if (strOp == strFailOn)
            throw HostError(E_FAIL, strOp + " failed");
        return value;
    }
};

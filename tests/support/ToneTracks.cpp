#include "support/ToneTracks.h"

#include "support/Spawn.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

std::vector<std::string> MakeToneTracks(const std::string& strDir, const std::vector<ToneTrack>& vecTracks,
                                        int nSamples, std::string& strError, const std::string& strFormat)
{
    std::filesystem::create_directories(strDir);
    const double dSeconds = double(nSamples) * double(vecTracks.size()) / kToneRate + 1;
    std::vector<std::string> vecPaths;
    std::vector<pid_t> vecPids;
    for (std::size_t i = 0; i < vecTracks.size(); ++i) {
        const ToneTrack& t = vecTracks[i];
        char szName[32];
        std::snprintf(szName, sizeof szName, "%02zu.", i + 1);
        const std::string strPath = strDir + "/" + szName + strFormat;
        std::vector<std::string> vecArgs = {
            "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(dSeconds),
            "-af",
            "volume=2,atrim=start_sample=" + std::to_string(i * std::size_t(nSamples)) +
                ":end_sample=" + std::to_string((i + 1) * std::size_t(nSamples)) + ",asetpts=N/SR/TB",
            "-ac", "1", "-c:a", strFormat == "wav" ? "pcm_s16le" : "flac", "-metadata", "TITLE=Tone " + std::to_string(i + 1), "-metadata",
            "ALBUM=" + t.strAlbum, "-metadata", "ARTIST=" + t.strArtist, "-metadata",
            "TRACKNUMBER=" + std::to_string(i + 1)};
        if (t.optTrackGain)
            vecArgs.insert(vecArgs.end(), {"-metadata", "REPLAYGAIN_TRACK_GAIN=" + std::to_string(*t.optTrackGain) + " dB"});
        if (t.optAlbumGain)
            vecArgs.insert(vecArgs.end(), {"-metadata", "REPLAYGAIN_ALBUM_GAIN=" + std::to_string(*t.optAlbumGain) + " dB"});
        vecArgs.push_back(strPath);
        const pid_t pid = SpawnProgram(std::move(vecArgs));
        if (pid == -1) {
            strError = "ffmpeg cannot be started (scripts/install-deps installs it)";
            break;
        }
        vecPids.push_back(pid);
        vecPaths.push_back(strPath);
    }
    for (pid_t pid : vecPids)
        if (!WaitSucceeded(pid))
            strError = "ffmpeg failed to write a tone track";
    if (!strError.empty())
        vecPaths.clear();
    return vecPaths;
}

double RmsDbfs(const std::int16_t* pSamples, std::size_t nCount)
{
    double dSum = 0;
    for (std::size_t i = 0; i < nCount; ++i)
        dSum += double(pSamples[i]) * double(pSamples[i]);
    const double dRms = nCount ? std::sqrt(dSum / double(nCount)) / 32768.0 : 0;
    return 20.0 * std::log10(std::max(dRms, 1e-12));
}

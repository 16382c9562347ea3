#pragma once
// FLAC files cut from one continuous tone with ffmpeg, for tests that hear
// the joints between tracks and the level of what plays: 440 Hz, 44.1 kHz,
// mono, at a quarter of full scale (RMS -15.05 dBFS).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ToneTrack {
    std::string strAlbum = "Tone";
    std::string strArtist = "Sine";
    std::optional<double> optTrackGain, optAlbumGain;  // REPLAYGAIN_*_GAIN in dB
};

constexpr int kToneRate = 44100;
constexpr double kToneRmsDbfs = -15.0515;

// Writes the tracks as DIR/NN.EXT (strFormat "flac" or "wav"), each
// nSamples long, one after
// the other from the same tone (track i holds samples i*nSamples ..
// (i+1)*nSamples-1). Returns their paths; empty with strError set when
// ffmpeg fails.
std::vector<std::string> MakeToneTracks(const std::string& strDir, const std::vector<ToneTrack>& vecTracks,
                                        int nSamples, std::string& strError, const std::string& strFormat = "flac");

// The RMS level in dBFS of 16-bit little-endian mono samples.
double RmsDbfs(const std::int16_t* pSamples, std::size_t nCount);

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace qel::video {

// A landmark text holds at most 280 points (x then y, 560 numbers): the
// 106-point set, optionally followed by the 174-point set.
inline constexpr size_t kLandmarkTextMaxValues = 560;
inline constexpr size_t kLandmark106Values = 212;
// A box text holds left, top, right, bottom.
inline constexpr size_t kBoxTextMaxValues = 4;

// Standard reading: the text is cut at every space (two spaces make an empty
// token; a trailing space ends the last token) and each token is converted
// like the standard string-to-float conversion ("12abc" is 12). Reading stops
// at the end of the text, at the first token that is not a number, or when
// min(out.size(), kLandmarkTextMaxValues) values are read. Returns the count read.
size_t readLandmarkText(std::string_view text, std::span<float> out);

// As readLandmarkText; `whole` tells whether every token read was a number to
// its last character and reading ended at the end of the text or at the limit,
// which is when the scanning reading below takes the same values.
size_t readLandmarkText(std::string_view text, std::span<float> out, bool& whole);

// As readLandmarkText with a base-10 int per token, at most kBoxTextMaxValues.
size_t readBoxText(std::string_view text, std::span<int> out);

// Scanning reading: one float after another, each starting where the last
// ended (blanks and line breaks before a number are skipped), until no number
// can be read or min(out.size(), kLandmarkTextMaxValues) values are read.
size_t scanLandmarkText(std::string_view text, std::span<float> out);

// Landmark texts read so far in the process, by either reading: what a test of
// "each text is read once per frame" counts.
uint64_t landmarkTextReads();

}  // namespace qel::video

#pragma once

#include <cstdint>
#include <string>

#include <tinyxml2.h>

namespace Pal::Xml {

// The document as tinyxml2 prints it, not compact: each element on its own
// line, four spaces per nesting level, empty elements as empty-element tags,
// a line feed after the top-level end tag. No declaration is added.
std::string DocumentToString(const tinyxml2::XMLDocument& document);
// The same printer applied to one node and its subtree.
std::string NodeToString(const tinyxml2::XMLNode* node);

// Fails with "File not found." unless the path names a regular file, "Cannot
// open FILE*." when it cannot be opened, and "Could not load XML file." when
// it does not parse.
void LoadFile(const std::string& path, tinyxml2::XMLDocument& document);

struct SaveFileOptions {
    // For a file that the save creates. Without ReplaceAtomically an existing
    // file keeps its own permissions.
    std::uint32_t Permissions = 0644;
    // Writes a hidden temporary file in the same folder, syncs it and renames
    // it over the path: readers see the old document or the new one, never
    // a part, and a failed save leaves the old file as it was.
    bool ReplaceAtomically = false;
};

// Writes the document, in the form of DocumentToString, creating or
// truncating the file. Fails with "Cannot open FILE*." when the file cannot
// be opened and "Could not save XML file." when writing it fails.
void SaveFile(const tinyxml2::XMLDocument& document, const std::string& path);
void SaveFile(const tinyxml2::XMLDocument& document, const std::string& path, const SaveFileOptions& options);

} // namespace Pal::Xml

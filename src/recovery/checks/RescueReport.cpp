#include "recovery/checks/RescueReport.h"
#include "recovery/text/Messages.h"

#include <pugixml.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace salvorin::recovery {
namespace {

// XML 1.0 holds no control characters but tab and line ends, not even as references: a name
// from a card or a command line may have them, and the report must still read.
std::string XmlText(const std::string& text) {
  std::string held;
  held.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r')
      held += "\xEF\xBF\xBD";  // U+FFFD
    else
      held += c;
  }
  return held;
}

void AddText(pugi::xml_node parent, const char* name, const std::string& text) {
  parent.append_child(name).text().set(XmlText(text).c_str());
}

// What the check found, in an element named after the file's class.
const char* ClassElement(FileClass fileClass) {
  switch (fileClass) {
    case FileClass::Photo: return "photo_class";
    case FileClass::Raw: return "raw_class";
    case FileClass::Clip: return "clip_class";
    case FileClass::Sound: return "sound_class";
    case FileClass::Other: break;
  }
  return "other_class";
}

// ISO 8601: the offset from UTC where the entry gave one, else the writer's local time as it is.
std::string IsoTime(const volumes::EntryTime& t) {
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  std::string iso = text;
  if (t.millisecond != 0) {
    std::snprintf(text, sizeof text, ".%03d", t.millisecond);
    iso += text;
  }
  if (!t.utcOffsetMinutes) return iso;
  const int offset = *t.utcOffsetMinutes;
  if (offset == 0) return iso + "Z";
  std::snprintf(text, sizeof text, "%c%02d:%02d", offset < 0 ? '-' : '+', std::abs(offset) / 60,
                std::abs(offset) % 60);
  return iso + text;
}

std::string OriginalPath(const volumes::DirectoryEntry& entry) {
  return entry.path.empty() ? entry.name : entry.path + '/' + entry.name;
}

// What the card's directories said of the file: its times and whether it was deleted, from the
// entry it was named after, then every entry that began where it began, that one first.
void AddOriginal(pugi::xml_node object, const RescuedFile& file) {
  if (file.modified) AddText(object, "mtime", IsoTime(*file.modified));
  if (file.entries.empty()) return;
  const volumes::DirectoryEntry& named = file.entries.front();
  if (named.created) AddText(object, "crtime", IsoTime(*named.created));
  AddText(object, named.deleted ? "unalloc" : "alloc", "1");
  for (const volumes::DirectoryEntry& entry : file.entries) {
    pugi::xml_node original = object.append_child("original_filename");
    original.text().set(XmlText(OriginalPath(entry)).c_str());
    original.append_attribute("filesize").set_value(std::to_string(entry.size).c_str());
    if (entry.modified)
      original.append_attribute("mtime").set_value(IsoTime(*entry.modified).c_str());
    if (entry.created)
      original.append_attribute("crtime").set_value(IsoTime(*entry.created).c_str());
    original.append_attribute(entry.deleted ? "unalloc" : "alloc").set_value("1");
  }
}

void AddFileObject(pugi::xml_node dfxml, const CheckedFile& checked) {
  pugi::xml_node object = dfxml.append_child("fileobject");
  AddText(object, "filename", std::filesystem::path(checked.file.name).filename().string());
  AddText(object, "filesize", std::to_string(checked.file.size));
  if (!checked.file.kind.empty()) AddText(object, "filetype", checked.file.kind);
  AddOriginal(object, checked.file);
  // A rebuilt file: one run for each piece, where it lies in the file and on the source. A
  // repaired clip's index is no run: it was written anew, after the runs.
  const RescuedFile& file = checked.file;
  const std::vector<SourceRun> pieces =
      file.pieces.empty()
          ? std::vector<SourceRun>{{file.sourceOffset, file.size - file.indexBytes}}
          : file.pieces;
  if (!file.indexFrom.empty())
    AddText(object, "index_from", std::filesystem::path(file.indexFrom).filename().string());
  pugi::xml_node runs = object.append_child("byte_runs");
  std::int64_t inFile = 0;
  for (const SourceRun& piece : pieces) {
    pugi::xml_node run = runs.append_child("byte_run");
    run.append_attribute("offset").set_value(std::to_string(inFile).c_str());
    run.append_attribute("img_offset").set_value(std::to_string(piece.offset).c_str());
    run.append_attribute("len").set_value(std::to_string(piece.size).c_str());
    inFile += piece.size;
  }
  if (!checked.sha256.empty()) {
    pugi::xml_node digest = object.append_child("hashdigest");
    digest.append_attribute("type").set_value("sha256");
    digest.text().set(checked.sha256.c_str());
  }
  if (checked.integrity)
    AddText(object, ClassElement(checked.file.fileClass),
            std::string(IntegrityName(*checked.integrity, checked.file.fileClass)));
}

}  // namespace

Fault WriteRescueReport(const std::string& fileName, const ReportSource& source,
                        const std::vector<CheckedFile>& files) {
  pugi::xml_document document;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version").set_value("1.0");
  declaration.append_attribute("encoding").set_value("UTF-8");
  pugi::xml_node dfxml = document.append_child("dfxml");
  dfxml.append_attribute("xmloutputversion").set_value("1.0");
  pugi::xml_node metadata = dfxml.append_child("metadata");
  metadata.append_attribute("xmlns").set_value("http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML");
  metadata.append_attribute("xmlns:dc").set_value("http://purl.org/dc/elements/1.1/");
  AddText(metadata, "dc:type", "Carve Report");
  pugi::xml_node creator = dfxml.append_child("creator");
  AddText(creator, "program", "salvorin");
  AddText(creator, "version", source.version);
  AddText(creator.append_child("execution_environment"), "command_line", source.commandLine);
  pugi::xml_node sourceNode = dfxml.append_child("source");
  AddText(sourceNode, "image_filename", source.name);
  AddText(sourceNode, "sectorsize", "512");
  for (const CheckedFile& checked : files) AddFileObject(dfxml, checked);
  // The file is written by the standard library, which leaves its reason in errno.
  errno = 0;
  if (!document.save_file(fileName.c_str(), "  "))
    return Fault(messages::ErrorWriteReport(
        fileName, errno != 0 ? std::generic_category().message(errno) : "it could not be written"));
  return {};
}

}  // namespace salvorin::recovery

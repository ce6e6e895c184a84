/*
 * Writes the rescued files as a DFXML report: a header naming the program, its command line and
 * the source, then one fileobject for each file. WriteRescueReport builds the whole tree in memory
 * and saves it at the end, while AddFileObject appends the entry of a single file with its byte
 * runs and, where known, its digest and check result.
 */
#include "recovery/RescueReport.h"

#include <pugixml.hpp>

#include <filesystem>

namespace salvorin::recovery {
namespace {

// pugixml escapes the text when saving, so names holding "&" or "<" can be passed as they are.
void AddText(pugi::xml_node parent, const char* name, const std::string& text) {
  parent.append_child(name).text().set(text.c_str());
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

// Only the last part of the path goes into the report, so the output folder does not show in the
// file entries. Type, digest and check result are left out when unknown rather than written empty.
void AddFileObject(pugi::xml_node dfxml, const CheckedFile& checked) {
  pugi::xml_node object = dfxml.append_child("fileobject");
  AddText(object, "filename", std::filesystem::path(checked.file.name).filename().string());
  AddText(object, "filesize", std::to_string(checked.file.size));
  if (!checked.file.kind.empty()) AddText(object, "filetype", checked.file.kind);
  // A rebuilt photo: one run for each piece, where it lies in the file and on the source.
  const RescuedFile& file = checked.file;
  // A file without pieces is one run from its source offset, so the loop below handles both cases
  // alike.
  const std::vector<SourceRun> pieces =
      file.pieces.empty() ? std::vector<SourceRun>{{file.sourceOffset, file.size}} : file.pieces;
  pugi::xml_node runs = object.append_child("byte_runs");
  // Running position in the rescued file: pieces of 4096 and 1000 bytes get the offsets 0 and
  // 4096, while img_offset tells where each lies on the source.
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

// Files appear in the order given. `error` is set only when saving fails, and is otherwise left
// untouched.
bool WriteRescueReport(const std::string& fileName, const ReportSource& source,
                       const std::vector<CheckedFile>& files, std::string& error) {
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
  if (!document.save_file(fileName.c_str(), "  ")) {
    error = "Error write report " + fileName;
    return false;
  }
  return true;
}

}  // namespace salvorin::recovery

#include "restart/startup.h"

#include "console/console.h"
#include "restart/colour.h"
#include "restart/restart_loop.h"

namespace {

// Texts as character arrays: a text object would be made before the program
// starts, where running out of memory could not be reported.
constexpr char kVersionText[] = "V1.0";
// The maker's credit: 32 characters, so that the title line is 67 long.
constexpr char kCreditText[] = "by the TAVIKO project developers";

}  // namespace

void ShowBanner(const Settings& settings) {
  bool on = settings.colourOn;
  SetColour(14, on);
  WriteLine("");
  WriteText("BBS auto-restarter  ");
  WriteText(kVersionText);
  WriteLine(Text("  ") + kCreditText + "  5/20/91");
  WriteLine("");
  SetColour(15, on);
  WriteLine("Any questions/comments/criticisms/suggestions/donations? If so,");
  WriteLine("Write to:");
  SetColour(13, on);
  WriteLine("         The TAVIKO Project");
  WriteLine("   1 Example Road");
  WriteLine("        Sampletown, XX 00000");
  WriteLine("");
}

void ShowSyntaxHelp(const Settings& settings) {
  SetColour(7, settings.colourOn);
  WriteLine("");
  WriteLine("Syntax:  TAVIKO [name][-M][/time]     [Example:  TAVIKO mybbs-M/6]");
  WriteLine("(where 'name' is the name of the BBS file to be run, and 'time' is ");
  WriteLine("the delay in seconds between each run of the BBS, and '-M'=monochrome)");
  WriteLine("");
  WriteLine("These settings (if there) MUST be in that order..");
  WriteLine("");
  WriteLine("Note that these are not necessary.. the '/' is needed if you include");
  WriteLine("a time.");
  WriteLine("");
  WriteLine("Default settings: Name='BBS' and Time=10.");
  WriteLine("");
  WriteLine("");
  EndProgram();
}

void StartUp() {
  Settings settings;
  settings.colourOn = true;
  Text tail = ReadCommandTail();
  // The parser runs before anything is written, so its warnings stand above
  // the banner and "-M" already governs the banner's colours.
  if (!tail.empty()) ParseCommandTail(tail, settings);
  ShowBanner(settings);
  if (tail.empty()) ShowSyntaxHelp(settings);
  RestartLoop(settings);
}

// The program-wide state: one consultation's lines and names, and its log file.
#pragma once

#include "divination/Consultation.h"
#include "report/LogFile.h"

#include <QDate>
#include <QTime>

#include <memory>
#include <string>

namespace quorvane {

struct TQuorvaneState : TConsultationState {
    std::string QuorvanePath;  // the log directory: the working directory at window creation
    std::string QuorvaneDate;  // the date of window creation, in the short date format
    std::string QuorvaneDate2; // that date as day, month abbreviation, year, for the file name
    std::string QuorvaneDate3; // the same with blanks between, for the header line
    std::string QuorvaneTime;  // the time of the consultation's first press
    std::string QuorvaneTime2; // that time as hours, minutes, seconds, for the file name
    std::string PrintFile;     // the path of the current log file
    std::string LogFile;       // the path chosen in the last Open Log File
    // The values behind QuorvaneDate and QuorvaneTime, so the file name and header are made
    // from them rather than read back from their texts.
    QDate CreationDate;
    QTime FirstPressTime;
    std::unique_ptr<ILogFile> PFile = std::make_unique<TLogFile>();
};

} // namespace quorvane

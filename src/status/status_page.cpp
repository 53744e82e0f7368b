/*
 * Renders the status page as one HTML string from a StatusFacts value. page_language picks one of
 * two Words tables from an Accept-Language header. status_page_html fills a table of rows with
 * those words, inserted as they are, and with the facts, passing each text from the disk or the
 * log through escaped first. utc_time_text formats the update log's time as a Gregorian UTC date
 * with plain arithmetic, using none of the C library's time functions.
 */
#include "status/status_page.h"

#include <cstdio>

namespace {

Utf8String lower_ascii(Utf8String text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// "  en " gives "en"; an empty string or one of only blanks gives empty, since find_first_not_of
// then returns npos.
Utf8String trimmed(const Utf8String& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == Utf8String::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The weight of one "tag;q=0.8" item, 1 when none is given, 0 for nonsense.
double item_weight(const Utf8String& parameters) {
  // Finds "q=" anywhere in the parameters and reads the number after it. "q=0.8" gives 0.8, "q=2"
  // is clamped to 1 and "q=-1" to 0. "q=x" gives 0, so an unreadable weight never ranks a
  // language.
  const auto q = parameters.find("q=");
  if (q == Utf8String::npos) return 1.0;
  double weight = 0;
  if (std::sscanf(parameters.c_str() + q + 2, "%lf", &weight) != 1) return 0;
  return weight < 0 ? 0 : (weight > 1 ? 1 : weight);
}

// Covers the five characters that matter in HTML text and in quoted attributes, so a folder name
// such as "<b>&" shows as written.
Utf8String escaped(const Utf8String& text) {
  Utf8String out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// One text per spot on the page, per language. found_before and found_after enclose the file count
// because Chinese puts a word before the number; English leaves found_before empty.
struct Words {
  const char* lang;
  const char* title;
  const char* running;
  const char* version;
  const char* address;
  const char* base_folder;
  const char* base_not_writable;
  const char* music_folder;
  const char* music_missing;
  const char* linked_folders;
  const char* no_links;
  const char* reachable;
  const char* unreachable;
  const char* library;
  const char* tracks;
  const char* scanning;
  const char* found_before;
  const char* found_after;
  const char* read;
  const char* scan_failed;
  const char* update;
  const char* no_update;
};

constexpr Words kEnglish = {
    "en",
    "Tessavin Server",
    "Tessavin Server is running.",
    "Version",
    "Address",
    "Base folder",
    "This folder cannot be written: documents cannot be saved, and service_port.txt does not name "
    "this port.",
    "Music folder",
    "This folder does not exist and could not be made.",
    "Linked folders",
    "None. Put music into the music folder, or link folders into it (the installer does this "
    "for you).",
    "reachable",
    "cannot be reached now, so it is left out of the music tree and the library",
    "Library",
    "tracks",
    "Scanning",
    "",
    " files found",
    "read",
    "The last scan failed; the next look tries again.",
    "Last update check",
    "None yet.",
};

constexpr Words kChinese = {
    "zh-Hans",
    "Tessavin Server",
    "Tessavin Server 正在运行。",
    "版本",
    "地址",
    "基础文件夹",
    "无法写入此文件夹：文档无法保存，service_port.txt 中记录的也不是当前端口。",
    "音乐文件夹",
    "此文件夹不存在，且无法创建。",
    "链接的文件夹",
    "没有。请把音乐放进音乐文件夹，或把其他文件夹链接进去（安装程序可以代劳）。",
    "可以访问",
    "目前无法访问，音乐目录和音乐库暂不包含它",
    "音乐库",
    "首曲目",
    "正在扫描",
    "已找到 ",
    " 个文件",
    "已读取",
    "上次扫描失败，下次查看时会重试。",
    "最近一次更新检查",
    "尚无。",
};

// label is inserted raw, and value_html must already be HTML, so callers escape the facts before
// passing them.
void row(Utf8String& out, const char* label, const Utf8String& value_html) {
  out += "<tr><th>";
  out += label;
  out += "</th><td>";
  out += value_html;
  out += "</td></tr>\n";
}

}  // namespace

PageLanguage page_language(const Utf8String& accept_language) {
  double chinese = -1;
  double english = -1;
  std::size_t start = 0;
  // start <= size lets an empty header, or a trailing comma, still yield one empty item, which
  // matches no language; start = end + 1 then passes the end and stops the loop.
  while (start <= accept_language.size()) {
    auto end = accept_language.find(',', start);
    if (end == Utf8String::npos) end = accept_language.size();
    const Utf8String item = accept_language.substr(start, end - start);
    const auto semicolon = item.find(';');
    const Utf8String tag = lower_ascii(trimmed(item.substr(0, semicolon)));
    const double weight =
        semicolon == Utf8String::npos ? 1.0 : item_weight(item.substr(semicolon + 1));
    const Utf8String primary = tag.substr(0, tag.find('-'));
    // The first mention of a language counts, as the header lists it.
    if (primary == "zh" && chinese < 0) chinese = weight;
    if (primary == "en" && english < 0) english = weight;
    start = end + 1;
  }
  // "zh-CN,zh;q=0.9,en;q=0.8" gives Chinese 1 against English 0.8, so Chinese. "en,zh;q=0.9" or
  // "zh;q=0" gives English. "zh-TW" alone leaves English at -1, so Chinese.
  return chinese > 0 && chinese > english ? PageLanguage::simplified_chinese
                                          : PageLanguage::english;
}

Utf8String utc_time_text(std::int64_t seconds) {
  // Days from 1970-01-01 to a civil date, after Howard Hinnant's algorithm.
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  // Division truncates toward zero, so a negative time borrows a day: -60 gives day -1 with 86340
  // seconds left, which is 23:59 on 1969-12-31.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // The shift of 719468 days moves the epoch to 0000-03-01 so that each year ends with February;
  // an era is 400 Gregorian years of 146097 days. Traced for 0 seconds: era 4, day_of_era 135080,
  // year_of_era 369, day_of_year 306, month_index 10, giving 1970-01-01.
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t day_of_era = days - era * 146097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t month_index = (5 * day_of_year + 2) / 153;
  const std::int64_t day = day_of_year - (153 * month_index + 2) / 5 + 1;
  const std::int64_t month = month_index < 10 ? month_index + 3 : month_index - 9;
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  char text[128];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld UTC",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), static_cast<long long>(rest / 3600),
                static_cast<long long>(rest % 3600 / 60));
  return text;
}

Utf8String status_page_html(const StatusFacts& facts, PageLanguage language) {
  const Words& w = language == PageLanguage::simplified_chinese ? kChinese : kEnglish;
  const Utf8String address = "http://127.0.0.1:" + std::to_string(facts.port) + "/";
  Utf8String out;
  out.reserve(4096);
  out += "<!DOCTYPE html>\n<html lang=\"";
  out += w.lang;
  out += "\">\n<head>\n<meta charset=\"utf-8\">\n";
  // A scan shows its progress without a script.
  if (facts.scanning) out += "<meta http-equiv=\"refresh\" content=\"2\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  out += w.title;
  out +=
      "</title>\n<style>\n"
      "body{font-family:system-ui,sans-serif;margin:2em auto;max-width:60em;padding:0 1em;"
      "color:#222;background:#fff}\n"
      "th{text-align:left;vertical-align:top;padding:.3em 1em .3em 0;white-space:nowrap}\n"
      "td{padding:.3em 0;overflow-wrap:anywhere}\n"
      ".bad{color:#a00}.good{color:#070}ul{margin:0;padding-left:1.2em}\n"
      "</style>\n</head>\n<body>\n<h1>";
  out += w.running;
  out += "</h1>\n<table>\n";
  row(out, w.version, escaped(facts.version));
  row(out, w.address, escaped(address));

  // A failure note follows the path inside the same cell, coloured by the class bad.
  Utf8String base = escaped(facts.base_folder);
  if (!facts.base_writable)
    base += "<div class=\"bad\">" + Utf8String(w.base_not_writable) + "</div>";
  row(out, w.base_folder, base);
  Utf8String music = escaped(facts.music_folder);
  if (!facts.music_ready) music += "<div class=\"bad\">" + Utf8String(w.music_missing) + "</div>";
  row(out, w.music_folder, music);

  Utf8String links;
  if (facts.links.empty()) {
    links = w.no_links;
  } else {
    links = "<ul>";
    for (const StatusLink& link : facts.links) {
      links += "<li><b>" + escaped(link.name) + "</b>";
      // The arrow and target are shown only when the link's target is known.
      if (!link.target.empty()) links += " &rarr; " + escaped(link.target);
      links += link.reachable ? " <span class=\"good\">(" + Utf8String(w.reachable) + ")</span>"
                              : " <span class=\"bad\">(" + Utf8String(w.unreachable) + ")</span>";
      links += "</li>";
    }
    links += "</ul>";
  }
  row(out, w.linked_folders, links);

  Utf8String library = std::to_string(facts.tracks) + " " + w.tracks;
  // Progress appears only while a scan runs, such as "Scanning: 120 files found, read 40/120"; in
  // Chinese the count sits between found_before and found_after.
  if (facts.scanning) {
    library += "<div>" + Utf8String(w.scanning) + ": " + w.found_before +
               std::to_string(facts.files_found) + w.found_after + ", " + w.read + " " +
               std::to_string(facts.read) + "/" + std::to_string(facts.to_read) + "</div>";
  }
  if (facts.scan_failed) library += "<div class=\"bad\">" + Utf8String(w.scan_failed) + "</div>";
  row(out, w.library, library);

  Utf8String update = w.no_update;
  if (!facts.update_line.empty()) {
    update = escaped(facts.update_line);
    // The time is added only when it is known, that is, not negative.
    if (facts.update_time >= 0) update += " <i>(" + utc_time_text(facts.update_time) + ")</i>";
  }
  row(out, w.update, update);
  out += "</table>\n</body>\n</html>\n";
  return out;
}

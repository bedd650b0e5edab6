// The form scanner on a large page: fields per second for a 1 MB page with
// 10,000 input fields, against Python's html.parser extracting the same
// fields from the same page in the same run, and the page doubled and
// quadrupled to show that the cost grows with the page and no faster.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "webpost/net_dialog.h"

namespace {

// About `fields` input fields in about 100 bytes each, with text between.
std::string make_page(int fields) {
  std::string page = "<html><body><form name=\"order\" action=\"post.asp\" method=\"post\">\r\n";
  for (int i = 0; i < fields; ++i) {
    page += "<p>Item " + std::to_string(i) + "</p><input type=\"text\" name=\"field" + std::to_string(i) +
            "\" value=\"value number " + std::to_string(i) + "\" size=\"20\">\r\n";
  }
  return page + "</form></body></html>\r\n";
}

// Best of a few runs, in seconds; `fields` gets the count found.
double scan_seconds(const std::string& page, int* fields) {
  std::u16string wide(page.begin(), page.end());
  double best = 1e9;
  for (int run = 0; run < 5; ++run) {
    qor::webpost::NetDialog dialog;
    dialog.set_html_page(wide);
    auto start = std::chrono::steady_clock::now();
    dialog.get_data_line();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *fields = dialog.nbr_field();
    if (seconds < best) best = seconds;
  }
  return best;
}

const char python_baseline[] = R"(import sys, time
from html.parser import HTMLParser
class Fields(HTMLParser):
    def __init__(self):
        super().__init__()
        self.fields = []
    def handle_starttag(self, tag, attrs):
        if tag in ('input', 'textarea', 'form'):
            a = dict(attrs)
            if 'name' in a:
                self.fields.append((a.get('name'), a.get('value', '')))
page = open(sys.argv[1], encoding='latin-1').read()
best = None
for run in range(3):
    start = time.perf_counter()
    p = Fields()
    p.feed(page)
    p.close()
    elapsed = time.perf_counter() - start
    best = elapsed if best is None or elapsed < best else best
print(len(p.fields), best)
)";

// Python's time for the same page, or a negative number when it cannot run.
double python_seconds(const std::string& page, int* fields) {
  namespace fs = std::filesystem;
  fs::path folder = fs::temp_directory_path();
  fs::path page_file = folder / "form_scan_bench_page.html";
  fs::path script_file = folder / "form_scan_bench.py";
  fs::path out_file = folder / "form_scan_bench.out";
  std::ofstream(page_file, std::ios::binary) << page;
  std::ofstream(script_file) << python_baseline;
  std::string command = "python3 \"" + script_file.string() + "\" \"" + page_file.string() + "\" > \"" +
                        out_file.string() + "\" 2>&1";
  int status = std::system(command.c_str());
  std::ifstream in(out_file);
  double seconds = -1;
  if (status != 0 || !(in >> *fields >> seconds)) seconds = -1;
  in.close();
  fs::remove(page_file);
  fs::remove(script_file);
  fs::remove(out_file);
  return seconds;
}

}  // namespace

int main() {
  std::printf("form scanner: a page of input fields, best of 5 runs\n");
  std::printf("%10s %8s %10s %14s %10s\n", "page", "fields", "ms", "fields/s", "ns/byte");
  double one_mb_seconds = 0;
  int one_mb_fields = 0;
  std::string one_mb_page;
  for (int factor : {1, 2, 4}) {
    std::string page = make_page(10000 * factor);
    int fields = 0;
    double seconds = scan_seconds(page, &fields);
    if (factor == 1) {
      one_mb_seconds = seconds;
      one_mb_fields = fields;
      one_mb_page = page;
    }
    std::printf("%9.2fM %8d %10.2f %14.0f %10.2f\n", page.size() / 1048576.0, fields, seconds * 1000, fields / seconds,
                seconds * 1e9 / page.size());
  }
  int python_fields = 0;
  double python = python_seconds(one_mb_page, &python_fields);
  if (python < 0) {
    std::printf("python3 html.parser baseline: not available here\n");
    return 0;
  }
  std::printf("python3 html.parser on the 1 MB page: %d fields in %.2f ms (%.0f fields/s)\n", python_fields,
              python * 1000, python_fields / python);
  std::printf("scanner / html.parser: %.1f times faster (%d and %d fields)\n", python / one_mb_seconds, one_mb_fields,
              python_fields);
  return 0;
}

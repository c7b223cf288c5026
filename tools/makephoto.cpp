// Writes small camera photographs for the photo tests, laid out the way
// cameras lay them out, byte for byte the same on every run.
//
//   makephoto trailer OUTPUT   a Motorola-order JPEG of a Minolta-style camera
//                              whose maker note's preview offset (counted from
//                              the TIFF header) points at a preview JPEG stored
//                              behind the image's end, with a thumbnail in IFD1;
//                              the image itself is progressive with restart
//                              markers, the preview and thumbnail baseline
//   makephoto xmp OUTPUT       a picture whose only metadata is an XMP packet,
//                              without a JFIF segment (as some editors save)
//   makephoto afcp OUTPUT      a JFIF picture without Exif and a big-endian
//                              AFCP trailer behind its end: an IPTC record and
//                              a text, addressed by offsets from the file's start
//
// tests/fixtures/photos/NAME.jpg is `makephoto NAME` output.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <jpeglib.h>

namespace {

// A big-endian TIFF block under construction; offsets count from its start.
struct Tiff {
  std::string b = std::string("MM\0*\0\0\0\x08", 8);
  void u16(uint32_t at, uint32_t v) { b[at] = (char)(v >> 8), b[at + 1] = (char)v; }
  void u32(uint32_t at, uint32_t v) { u16(at, v >> 16), u16(at + 2, v & 0xFFFF); }
  uint32_t append(const std::string &bytes)
  {
    if (b.size() % 2) b += '\0';
    uint32_t at = (uint32_t)b.size();
    b += bytes;
    return at;
  }
  uint32_t directory(int n)
  {
    uint32_t at = append(std::string(2 + 12 * n + 4, '\0'));
    u16(at, n);
    return at;
  }
  uint32_t entryAt(uint32_t d, int i) const { return d + 2 + 12 * i; }
  // Entry i of the directory at d: a value of up to four bytes in place, a
  // longer one appended and pointed at.
  void entry(uint32_t d, int i, int tag, int type, uint32_t count, const std::string &value)
  {
    uint32_t e = entryAt(d, i);
    u16(e, tag);
    u16(e + 2, type);
    u32(e + 4, count);
    if (value.size() <= 4) {
      for (size_t k = 0; k < value.size(); k++) b[e + 8 + k] = value[k];
    } else {
      u32(e + 8, append(value));
    }
  }
  void longEntry(uint32_t d, int i, int tag, uint32_t v)
  {
    entry(d, i, tag, 4, 1, std::string(4, '\0'));
    u32(entryAt(d, i) + 8, v);
  }
  void shortEntry(uint32_t d, int i, int tag, uint32_t v)
  {
    entry(d, i, tag, 3, 1, std::string(4, '\0'));
    u16(entryAt(d, i) + 8, v);
  }
};

std::string text(const char *s) { return std::string(s) + std::string(1, '\0'); }

// A w x h picture of diagonal bands; progressive with a restart marker after
// every row of blocks when asked (several scans, tables between them).
std::string picture(uint32_t w, uint32_t h, int shade, bool progressive)
{
  std::string rgb((size_t)w * h * 3, '\0');
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      unsigned char *p = (unsigned char *)&rgb[((size_t)y * w + x) * 3];
      p[0] = (unsigned char)(shade + 9 * ((x + y) % 8));
      p[1] = (unsigned char)(shade / 2 + 5 * x);
      p[2] = (unsigned char)(200 - 4 * y);
    }
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char *out = NULL;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  if (progressive) {
    jpeg_simple_progression(&c);
    c.restart_in_rows = 1;
  }
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < h) {
    JSAMPROW row = (JSAMPROW)&rgb[(size_t)c.next_scanline * w * 3];
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string bytes((const char *)out, size);
  free(out);
  return bytes;
}

std::string trailerPhoto()
{
  std::string main = picture(48, 32, 40, true), preview = picture(24, 16, 90, false),
              thumb = picture(8, 6, 120, false);
  if (main.size() < 20 || preview.empty() || thumb.empty()) return "";
  size_t jfifEnd = 4 + (((unsigned char)main[4] << 8) | (unsigned char)main[5]);

  Tiff t;
  uint32_t ifd0 = t.directory(5);
  t.entry(ifd0, 0, 0x010F, 2, 15, text("KONICA MINOLTA"));
  t.entry(ifd0, 1, 0x0110, 2, 15, text("DYNAX 5D Trail"));
  t.shortEntry(ifd0, 2, 0x0112, 1);
  t.entry(ifd0, 3, 0x0131, 2, 12, text("Camera 1.10"));
  uint32_t exif = t.directory(3);
  t.longEntry(ifd0, 4, 0x8769, exif);
  t.entry(exif, 0, 0x9000, 7, 4, "0221");
  t.entry(exif, 1, 0x9003, 2, 20, text("2025:03:08 07:45:10"));
  // The maker note: a directory of its own in the block's byte order, its
  // offsets counted from the TIFF header.
  uint32_t note = t.directory(4);
  t.entry(note, 0, 0x0000, 7, 4, "MLT0");
  t.longEntry(note, 1, 0x0088, 0);  // the preview's start, set below
  t.longEntry(note, 2, 0x0089, (uint32_t)preview.size());
  t.shortEntry(note, 3, 0x0101, 2);  // a colour mode
  uint32_t noteEnd = (uint32_t)t.b.size();
  t.entry(exif, 2, 0x927C, 7, noteEnd - note, std::string(4, '\0'));
  t.u32(t.entryAt(exif, 2) + 8, note);
  uint32_t ifd1 = t.directory(3);
  t.u32(t.entryAt(ifd0, 5), ifd1);  // IFD0's next directory
  t.shortEntry(ifd1, 0, 0x0103, 6);
  uint32_t thumbAt = t.append(thumb);
  t.longEntry(ifd1, 1, 0x0201, thumbAt);
  t.longEntry(ifd1, 2, 0x0202, (uint32_t)thumb.size());

  std::string payload = std::string("Exif\0\0", 6) + t.b;
  size_t n = payload.size() + 2;
  std::string app1 = std::string("\xFF\xE1", 2) + (char)(n >> 8) + (char)(n & 0xFF) + payload;
  std::string file = main.substr(0, jfifEnd) + app1 + main.substr(jfifEnd);
  // The preview sits right behind the image's end, counted from the TIFF header.
  uint32_t start = (uint32_t)(file.size() - (jfifEnd + 4 + 6));
  size_t field = jfifEnd + 4 + 6 + t.entryAt(note, 1) + 8;
  for (int k = 0; k < 4; k++) file[field + k] = (char)(start >> (24 - 8 * k));
  return file + preview;
}

std::string segment(int marker, const std::string &content)
{
  size_t n = content.size() + 2;
  return std::string(1, '\xFF') + (char)marker + (char)(n >> 8) + (char)(n & 0xFF) + content;
}

// The picture's bytes without the JFIF segment its encoder put behind the SOI.
std::string withoutJFIF(const std::string &jpeg)
{
  size_t jfifEnd = 4 + (((unsigned char)jpeg[4] << 8) | (unsigned char)jpeg[5]);
  return jpeg.substr(0, 2) + jpeg.substr(jfifEnd);
}

std::string xmpPhoto()
{
  std::string main = picture(40, 30, 70, false);
  if (main.size() < 20) return "";
  std::string packet =
      "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
      "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'\n"
      " xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:CreatorTool='Editor 3.1'>\n"
      "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Quay at dawn</rdf:li></rdf:Alt></dc:title>\n"
      "<dc:creator><rdf:Seq><rdf:li>Ann Lee</rdf:li></rdf:Seq></dc:creator>\n"
      "<dc:rights><rdf:Alt><rdf:li xml:lang='x-default'>CC BY 4.0</rdf:li></rdf:Alt></dc:rights>\n"
      "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end='w'?>";
  std::string app1 = segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29) + packet);
  std::string bare = withoutJFIF(main);
  return bare.substr(0, 2) + app1 + bare.substr(2);
}

void putBig32(std::string &b, size_t at, uint32_t v)
{
  for (int k = 0; k < 4; k++) b[at + k] = (char)(v >> (24 - 8 * k));
}

// One IPTC dataset of record 2.
std::string iptc(int dataset, const std::string &value)
{
  return std::string("\x1C\x02", 2) + (char)dataset + (char)(value.size() >> 8) + (char)(value.size() & 0xFF) + value;
}

std::string afcpPhoto()
{
  std::string main = picture(40, 30, 150, false);
  if (main.size() < 20) return "";
  const struct {
    const char *tag;
    std::string value;
  } entries[] = {
      {"IPTC", iptc(0, std::string("\0\x04", 2)) + iptc(25, "harbour") + iptc(25, "dawn") + iptc(90, "Hobart")},
      {"TEXT", "Catalogued by the archive, roll 12"},
  };
  const int n = 2;
  uint32_t start = (uint32_t)main.size();  // the trailer's header, from the file's start
  // Header: signature (big-endian), version, entry count, checksum (none).
  std::string t = std::string("AXS!\x01\x00", 6) + (char)0 + (char)n + std::string(4, '\0');
  std::string values;
  for (const auto &e : entries) {
    size_t at = t.size();
    t += std::string(e.tag, 4) + std::string(8, '\0');
    putBig32(t, at + 4, (uint32_t)e.value.size());
    putBig32(t, at + 8, start + 12 + 12 * n + (uint32_t)values.size());
    values += e.value;
  }
  t += values;
  // The end record points back at the header.
  size_t end = t.size();
  t += std::string("AXS!", 4) + std::string(8, '\0');
  putBig32(t, end + 4, start);
  return main + t;
}

}  // namespace

int main(int argc, char **argv)
{
  const struct {
    const char *name;
    std::string (*make)();
  } kinds[] = {{"trailer", trailerPhoto}, {"xmp", xmpPhoto}, {"afcp", afcpPhoto}};
  std::string (*make)() = NULL;
  for (const auto &k : kinds)
    if (argc == 3 && strcmp(argv[1], k.name) == 0) make = k.make;
  if (!make) {
    fprintf(stderr, "usage: makephoto trailer|xmp|afcp OUTPUT\n");
    return 2;
  }
  std::string bytes = make();
  if (bytes.empty()) {
    fprintf(stderr, "makephoto: could not encode the pictures\n");
    return 1;
  }
  FILE *f = fopen(argv[2], "wb");
  if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
    fprintf(stderr, "makephoto: could not write %s\n", argv[2]);
    return 1;
  }
  return 0;
}

# The benchmarks' data sets, each made in a folder of its own (sourced by the scripts here).
#   make_files_set DIR   2,000 source-like files in 40 folders and 4 large logs, ~200 MB
#   make_1gb_set DIR     one ~1 GB log (make_files_set's logs over and over)
#   make_words_set DIR   1,000 files of random words from a 100,000-word vocabulary, ~150 MB
#   make_packed_set DIR  ~100 MB of already-compressed files found on the system
#   make_tiny_set DIR N  N files (a multiple of 500) of 100 to 2,000 bytes
#   make_zipped_sets DIR the files set and the 1 GB set in DIR/data-files and DIR/data-1gb,
#                        each zipped by bsdtar as DIR/source-files.zip, DIR/source-1gb.zip
#   make_zipped_tiny_set DIR N  make_tiny_set's N files in DIR/data-many, zipped by bsdtar
#                        as DIR/source-many.zip
#   zip_data_set DIR SET DIR/data-SET zipped by bsdtar as DIR/source-SET.zip

make_files_set() {
  mkdir -p "$1"
  # Small files: source-like text, 2 to 16 KiB each.
  awk -v root="$1" 'BEGIN {
    srand(7)
    split("int char size_t void bool double", types, " ")
    for (d = 0; d < 40; d++) {
      dir = sprintf("%s/module-%02d", root, d)
      system("mkdir -p " dir)
      for (f = 0; f < 50; f++) {
        file = sprintf("%s/unit_%03d.c", dir, f)
        size = 2048 + int(rand() * 14336)
        for (n = 0; n < size; ) {
          line = sprintf("static %s compute_%d_%d(%s value) { return value * %d + %d; }",
            types[1 + int(rand() * 6)], d, int(rand() * 500), types[1 + int(rand() * 6)],
            int(rand() * 97), int(rand() * 1000))
          print line > file
          n += length(line) + 1
        }
        close(file)
      }
    }
  }'
  # Large files: four logs of about 45 MB.
  for i in 1 2 3 4; do
    awk -v seed="$i" 'BEGIN {
      srand(seed)
      split("GET POST PUT DELETE", method, " "); split("INFO INFO INFO WARN DEBUG", level, " ")
      for (p = 0; p < 64; p++) path[p] = sprintf("/api/v%d/%s/%d", 1 + p % 3, (p % 2 ? "items" : "orders"), p * 37)
      t = 1700000000
      for (i = 0; i < 560000; i++) {
        t += int(rand() * 3)
        printf "%d.%03d %s [worker-%d] %s %s status=%d bytes=%d ms=%d\n", t, int(rand() * 1000),
          level[1 + int(rand() * 5)], int(rand() * 8), method[1 + int(rand() * 4)], path[int(rand() * 64)],
          (rand() < 0.95 ? 200 : 404), 512 * int(1 + rand() * 8), int(rand() * 100)
      }
    }' > "$1/server-$i.log"
  done
}

make_1gb_set() {  # DIR FILES_SET_DIR
  mkdir -p "$1"
  # Deflate sees 32 KiB back, so each pass deflates as the first did.
  for i in 1 2 3 4 5 6; do cat "$2"/server-*.log; done > "$1/server.log"
}

make_words_set() {
  mkdir -p "$1"
  # Words of 2 to 5 syllables; the n-th most common of them comes about 1/n as often
  # (Zipf), as in prose, and lines of 6 to 18 words.
  awk -v root="$1" 'BEGIN {
    srand(11)
    split("ka ri to mu se na lo pe vi da zu ho ne shi tra ple gon mar el ost ing ver", syl, " ")
    for (w = 1; w <= 100000; w++) {
      word = ""
      for (s = 2 + int(rand() * 4); s > 0; s--) word = word syl[1 + int(rand() * 22)]
      vocab[w] = word
    }
    for (d = 0; d < 20; d++) {
      dir = sprintf("%s/book-%02d", root, d)
      system("mkdir -p " dir)
      for (f = 0; f < 50; f++) {
        file = sprintf("%s/chapter_%03d.txt", dir, f)
        size = 30000 + int(rand() * 240000)
        for (n = 0; n < size; ) {
          line = ""
          for (k = 6 + int(rand() * 13); k > 0; k--) line = line vocab[int(exp(rand() * log(100000))) ] " "
          print line > file
          n += length(line) + 1
        }
        close(file)
      }
    }
  }'
}

make_packed_set() {
  mkdir -p "$1"
  # Compressed kinds a re-pack meets (packages, images, fonts, compressed documents),
  # mixed in an order of their own (by a hash of the path) up to 100 MB.
  find /usr/share /usr/lib /var/cache/apt/archives -type f \
      \( -name '*.gz' -o -name '*.png' -o -name '*.xz' -o -name '*.deb' -o -name '*.ttf' -o -name '*.jpg' \) \
      -size +0 2>/dev/null | while read -r f; do echo "$(echo "$f" | md5sum | cut -c1-8) $f"; done | sort |
    cut -d' ' -f2- | xargs -d '\n' stat -c '%s %n' | awk -v limit=104857600 '$1 + t <= limit { t += $1; print }' |
    cut -d' ' -f2- | while read -r f; do mkdir -p "$1$(dirname "$f")" && cp "$f" "$1$f"; done
}

make_tiny_set() {  # DIR FILES
  mkdir -p "$1"
  LC_ALL=C awk -v root="$1" -v folders="$(($2 / 500))" 'BEGIN {
    srand(5)
    split("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu", w, " ")
    for (d = 0; d < folders; d++) {
      dir = sprintf("%s/d%03d", root, d)
      system("mkdir -p " dir)
      for (f = 0; f < 500; f++) {
        file = sprintf("%s/f%03d.txt", dir, f)
        size = 100 + int(rand() * 1900)
        line = ""
        # A third words, which deflate well; a third printable noise, which deflates a
        # little; a third bytes of any value (compressed data), which deflate does not shrink.
        if (f % 3 == 0) while (length(line) < size) line = line w[1 + int(rand() * 12)] " "
        else if (f % 3 == 1) while (length(line) < size) line = line sprintf("%c", 33 + int(rand() * 94))
        else while (length(line) < size) line = line sprintf("%c", 1 + int(rand() * 255))
        printf "%s", substr(line, 1, size) > file
        close(file)
      }
    }
  }'
}

make_zipped_sets() {
  make_files_set "$1/data-files"
  make_1gb_set "$1/data-1gb" "$1/data-files"
  for data in files 1gb; do zip_data_set "$1" "$data"; done
}

make_zipped_tiny_set() {  # DIR FILES
  make_tiny_set "$1/data-many" "$2"
  zip_data_set "$1" many
}

zip_data_set() {  # DIR SET
  bsdtar -a -cf "$1/source-$2.zip" -C "$1/data-$2" .
  echo "data set $2: $(find "$1/data-$2" -type f | wc -l) files, $(du -sm "$1/data-$2" | cut -f1) MB;" \
    "source zip $(( $(stat -c %s "$1/source-$2.zip") / 1048576 )) MB" >&2
}

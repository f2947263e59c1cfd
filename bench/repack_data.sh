# The data sets of the repack benchmarks, made in the folder $1 (sourced by them):
#   $1/data-files   2,000 small text files in 40 folders and 4 large compressible logs,
#                   about 200 MB;
#   $1/data-1gb     one 1 GB log;
# and each zipped by bsdtar as $1/source-files.zip and $1/source-1gb.zip.
make_repack_data() {
  DATA=$1/data-files
  mkdir -p "$DATA"
  # Small files: source-like text, 2 to 16 KiB each.
  awk -v root="$DATA" 'BEGIN {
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
    }' > "$DATA/server-$i.log"
  done
  # One file of about 1 GB: the logs over and over (deflate sees 32 KiB back, so each pass
  # deflates as the first did).
  mkdir -p "$1/data-1gb"
  for i in 1 2 3 4 5 6; do cat "$DATA"/server-*.log; done > "$1/data-1gb/server.log"
  for data in files 1gb; do
    bsdtar -a -cf "$1/source-$data.zip" -C "$1/data-$data" .
    echo "data set $data: $(find "$1/data-$data" -type f | wc -l) files, $(du -sm "$1/data-$data" | cut -f1) MB;" \
      "source zip $(( $(stat -c %s "$1/source-$data.zip") / 1048576 )) MB" >&2
  done
}

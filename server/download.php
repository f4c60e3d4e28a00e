<?php
// Batch download for the launcher: the POST field "files" holds a bzip2-compressed list of object
// names separated by "*"; the reply is those objects' bytes back to back, in request order. At the
// first object that cannot be served the reply says "Missing <name>" and ends, which the launcher
// shows to the player.
//
// The release root is set by the server (FastCGI parameter or environment variable
// BRIGHTMOOR_RELEASE_ROOT), never by the request. Every name is confined to it.

const MAX_LIST_BYTES = 16 * 1024 * 1024;
const MAX_NAMES = 100000;
const READ_CHUNK = 65536;

function refuse(string $reason): never
{
    http_response_code(400);
    header('Content-Type: text/plain; charset=utf-8');
    echo $reason, "\n";
    exit;
}

function releaseRoot(): string
{
    $configured = $_SERVER['BRIGHTMOOR_RELEASE_ROOT'] ?? getenv('BRIGHTMOOR_RELEASE_ROOT');
    $root = is_string($configured) && $configured !== '' ? realpath($configured) : false;
    if ($root === false || !is_dir($root)) {
        http_response_code(500);
        header('Content-Type: text/plain; charset=utf-8');
        echo "The release folder is not configured\n";
        exit;
    }
    return $root;
}

// The decompressed list, read in bounded pieces: a small request must not be able to make us inflate
// gigabytes (bzdecompress() would inflate all of it at once).
function requestedList(string $compressed): string
{
    // bzopen() reads only from a file opened for reading alone; the list is small, and the temporary
    // file goes when the script ends.
    $spool = tmpfile();
    if ($spool === false || fwrite($spool, $compressed) !== strlen($compressed) || !fflush($spool)) {
        http_response_code(500);
        exit;
    }
    $bz = @bzopen(stream_get_meta_data($spool)['uri'], 'r');
    if ($bz === false) {
        refuse('The files field is not bzip2 data');
    }
    $list = '';
    while (true) {
        $piece = @bzread($bz, READ_CHUNK);
        // At the stream's end libbz2 reports BZ_STREAM_END (4), which is no error.
        $error = bzerrno($bz);
        if ($piece === false || ($error !== 0 && $error !== 4)) {
            refuse('The files field is not bzip2 data');
        }
        if ($piece === '') {
            break;
        }
        $list .= $piece;
        if (strlen($list) > MAX_LIST_BYTES) {
            refuse('The list of names is longer than ' . MAX_LIST_BYTES . ' bytes');
        }
    }
    bzclose($bz);
    if ($list === '') {
        refuse('The list of names is empty');
    }
    return $list;
}

// The object's name below the root with "/" separators, or null when it could reach outside the root
// or is not an object.
function confinedName(string $name): ?string
{
    $relative = str_replace('\\', '/', $name);
    if ($relative === '' || $relative[0] === '/' || str_contains($relative, "\0") ||
        preg_match('/^[A-Za-z]:/', $relative) || !str_ends_with($relative, '.bz2')) {
        return null;
    }
    foreach (explode('/', $relative) as $segment) {
        if ($segment === '..') {
            return null;
        }
    }
    return $relative;
}

if (!isset($_POST['files']) || !is_string($_POST['files'])) {
    refuse('No files field');
}
$root = releaseRoot();
$names = explode('*', requestedList($_POST['files']));
if (count($names) > MAX_NAMES) {
    refuse('More than ' . MAX_NAMES . ' names');
}

// Every name is checked before the first byte goes out: once objects are streamed, the status can no
// longer say that the request was bad.
$paths = [];
foreach ($names as $index => $name) {
    $relative = confinedName($name);
    if ($relative === null) {
        refuse('Refused name at position ' . ($index + 1));
    }
    $real = realpath($root . '/' . $relative);
    // A link inside the release that leads out of it is refused like a ".." would be.
    if ($real !== false && !str_starts_with($real, $root . '/')) {
        refuse('Refused name at position ' . ($index + 1));
    }
    $paths[] = $real;
}

// Objects go straight from the file to the client, whatever their size: no output buffer, no
// compression layer, and no time limit for a slow player.
while (ob_get_level() > 0) {
    ob_end_clean();
}
ini_set('zlib.output_compression', '0');
set_time_limit(0);
header('Content-Type: application/octet-stream');
header('X-Accel-Buffering: no');

foreach ($paths as $index => $path) {
    $file = $path !== false && is_file($path) ? @fopen($path, 'rb') : false;
    if ($file === false) {
        echo 'Missing ', $names[$index];
        exit;
    }
    fpassthru($file);
    fclose($file);
}

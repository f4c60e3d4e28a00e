<?php
// Batch download for the launcher: the POST field "files" holds a bzip2-compressed list of object
// names separated by "*"; the reply is those objects' bytes back to back, in request order. At the
// first object that cannot be served the reply says "Missing <name>" and ends, which the launcher
// shows to the player.
//
// The release root is set by the server (FastCGI parameter or environment variable
// BRIGHTMOOR_RELEASE_ROOT), never by the request. Every name is confined to it.
//
// Behind nginx (the FastCGI parameter BRIGHTMOOR_NGINX_INTERNAL names nginx's internal locations) the
// script only decides: it answers with a short server-side include document that names the objects, and
// nginx sends them from disk itself, so a slow or idle player holds no PHP worker. Under PHP's built-in
// server (the local recipe) it streams the objects itself.

const MAX_LIST_BYTES = 16 * 1024 * 1024;
const MAX_NAMES = 100000;
const READ_CHUNK = 65536;
// What the script holds of the plan in memory; a longer plan (thousands of deep paths) goes to a
// temporary file, so memory does not grow with the batch.
const PLAN_MEMORY_BYTES = 1024 * 1024;
// nginx keeps about 4 KB and one open file per object of a batch until the whole answer has been
// sent, so it is handed batches of up to this many objects (one launcher batch of 18 MiB holds fewer
// unless its files are tiny); a longer batch is streamed by PHP, which nginx buffers on its disk.
const MAX_NGINX_OBJECTS = 4096;

function refuse(string $reason): never
{
    http_response_code(400);
    header('Content-Type: text/plain; charset=utf-8');
    echo $reason, "\n";
    exit;
}

function fail(string $reason): never
{
    http_response_code(500);
    header('Content-Type: text/plain; charset=utf-8');
    echo $reason, "\n";
    exit;
}

function releaseRoot(): string
{
    $configured = $_SERVER['BRIGHTMOOR_RELEASE_ROOT'] ?? getenv('BRIGHTMOOR_RELEASE_ROOT');
    $root = is_string($configured) && $configured !== '' ? realpath($configured) : false;
    if ($root === false || !is_dir($root)) {
        fail('The release folder is not configured');
    }
    return $root;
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

// Reads the request's names one at a time as they are decompressed and decides the reply: the objects
// to send, in order, up to the first one that cannot be served. The names are counted as they come, so
// a small request that inflates to millions of separators is refused at the limit instead of being
// split into millions of strings first.
final class BatchPlan
{
    /** @var resource temporary stream of the objects to send: each its path below the root and its
     *  requested name, both ended by "\0" */
    public $objects;
    public ?string $missing = null;
    public int $objectCount = 0;

    private int $names = 0;
    private int $listBytes = 0;
    private ?int $refusedAt = null;

    public function __construct(private string $root)
    {
        $this->objects = fopen('php://temp/maxmemory:' . PLAN_MEMORY_BYTES, 'w+b');
        if ($this->objects === false) {
            fail('No room for the batch plan');
        }
    }

    public function readList(string $compressed): void
    {
        // bzopen() reads only from a file opened for reading alone; the temporary file goes when the
        // script ends.
        $spool = tmpfile();
        if ($spool === false || fwrite($spool, $compressed) !== strlen($compressed) || !fflush($spool)) {
            fail('No room for the request');
        }
        $bz = @bzopen(stream_get_meta_data($spool)['uri'], 'r');
        if ($bz === false) {
            refuse('The files field is not bzip2 data');
        }
        $name = '';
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
            $this->listBytes += strlen($piece);
            if ($this->listBytes > MAX_LIST_BYTES) {
                refuse('The list of names is longer than ' . MAX_LIST_BYTES . ' bytes');
            }
            $parts = explode('*', $piece);
            $last = array_pop($parts);
            foreach ($parts as $part) {
                $this->take($name . $part);
                $name = '';
            }
            $name .= $last;
        }
        bzclose($bz);
        if ($this->listBytes === 0) {
            refuse('The list of names is empty');
        }
        $this->take($name);
        // A refused name is reported only once the whole list has been read, so that an over-long or
        // broken list is reported as such wherever its first bad name lies.
        if ($this->refusedAt !== null) {
            refuse('Refused name at position ' . $this->refusedAt);
        }
        rewind($this->objects);
    }

    private function take(string $name): void
    {
        if (++$this->names > MAX_NAMES) {
            refuse('More than ' . MAX_NAMES . ' names');
        }
        if ($this->refusedAt !== null) {
            return;
        }
        $relative = confinedName($name);
        $real = $relative === null ? false : realpath($this->root . '/' . $relative);
        // A link inside the release that leads out of it is refused like a ".." would be, wherever the
        // name stands in the list.
        if ($relative === null || ($real !== false && !str_starts_with($real, $this->root . '/'))) {
            $this->refusedAt = $this->names;
            return;
        }
        if ($this->missing !== null) {
            return;
        }
        if ($real === false || !is_file($real) || !is_readable($real)) {
            $this->missing = $name;
            return;
        }
        fwrite($this->objects, substr($real, strlen($this->root) + 1) . "\0" . $name . "\0");
        ++$this->objectCount;
    }

    /** @return iterable<string, string> each object's path below the root => its requested name, in
     *  request order */
    public function objects(): iterable
    {
        $pending = '';
        while (!feof($this->objects)) {
            $pending .= fread($this->objects, READ_CHUNK);
            $fields = explode("\0", $pending);
            $pending = array_pop($fields);
            if (count($fields) % 2 !== 0) {
                $pending = array_pop($fields) . "\0" . $pending;
            }
            for ($i = 0; $i < count($fields); $i += 2) {
                yield $fields[$i] => $fields[$i + 1];
            }
        }
    }
}

// nginx sends the objects: each one is an include of its path below nginx's internal location
// (INTERNAL/objects/), which serves the release folder with sendfile and follows no symbolic link.
// Only "<!--#" starts a command for nginx's include parser, so any other text passes through byte for
// byte. Each include waits for the one before, so nginx runs one object's request at a time whatever
// the number of names.
function answerThroughNginx(BatchPlan $plan, string $internal): void
{
    header('Content-Type: application/octet-stream');
    foreach ($plan->objects() as $path => $name) {
        $escaped = implode('/', array_map('rawurlencode', explode('/', (string) $path)));
        echo '<!--# include virtual="', $internal, 'objects/', $escaped, '" wait="yes" -->';
    }
    if ($plan->missing !== null) {
        $text = 'Missing ' . $plan->missing;
        if (str_contains($text, '<!--#')) {
            // Such a name cannot be published; nginx decodes it from the address of its internal
            // "missing" location and answers the text itself.
            echo '<!--# include virtual="', $internal, 'missing/', rawurlencode($plan->missing), '" -->';
        } else {
            echo $text;
        }
    }
}

// The local recipe, and batches too long for nginx to send: objects go straight from the file to the
// client, whatever their size: no output buffer, no compression layer, and no time limit for a slow
// player. Behind nginx the type must not be the include document's, so that nginx passes the object
// bytes through untouched.
function answerFromPhp(BatchPlan $plan, string $root, string $type): void
{
    while (ob_get_level() > 0) {
        ob_end_clean();
    }
    ini_set('zlib.output_compression', '0');
    set_time_limit(0);
    header('Content-Type: ' . $type);
    foreach ($plan->objects() as $path => $name) {
        $file = @fopen($root . '/' . $path, 'rb');
        if ($file === false) {
            // Removed since the plan was made: the same answer as for a name that was never there.
            echo 'Missing ', $name;
            return;
        }
        fpassthru($file);
        fclose($file);
    }
    if ($plan->missing !== null) {
        echo 'Missing ', $plan->missing;
    }
}

if (!isset($_POST['files']) || !is_string($_POST['files'])) {
    refuse('No files field');
}
$root = releaseRoot();
$plan = new BatchPlan($root);
$plan->readList($_POST['files']);
// Every name is checked before the first byte goes out: once objects are sent, the status can no
// longer say that the request was bad.
$internal = $_SERVER['BRIGHTMOOR_NGINX_INTERNAL'] ?? '';
if (is_string($internal) && $internal !== '' && $plan->objectCount <= MAX_NGINX_OBJECTS) {
    answerThroughNginx($plan, $internal);
} else {
    answerFromPhp($plan, $root, $internal === '' ? 'application/octet-stream' : 'application/x-bzip2');
}

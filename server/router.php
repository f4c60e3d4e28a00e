<?php
// Router for PHP's built-in web server (the local recipe, see serve-local.sh): "download.php" runs the
// batch script; files.xml and the objects are sent from the release folder by this router; nothing else
// is answered and nothing else is run. The router never hands a request back to the built-in server,
// which would run any .php file of the release folder that the path passes through ("/t.php/x.bz2").

function notFound(): bool
{
    http_response_code(404);
    header('Content-Type: text/plain');
    echo "Not found\n";
    return true;
}

// The file below the root that the request names, or null: only files.xml and objects, and no
// symbolic link anywhere below the root (as nginx's disable_symlinks), so nothing outside is reached.
function releaseFile(string $root, string $path): ?string
{
    if ($path !== '/files.xml' && !str_ends_with($path, '.bz2')) {
        return null;
    }
    if (str_contains($path, "\0") || in_array('..', explode('/', $path), true)) {
        return null;
    }
    $candidate = $root . $path;
    $real = realpath($candidate);
    if ($real === false || $real !== $candidate || !is_file($real)) {
        return null;
    }
    return $real;
}

// As nginx sends them: a validator and "no-cache", so a cache in front asks again every time and never
// hands out an object or a list of an earlier release.
function sendFile(string $file, string $type): bool
{
    $stat = stat($file);
    $handle = $stat === false ? false : fopen($file, 'rb');
    if ($handle === false) {
        return notFound();
    }
    $etag = sprintf('"%x-%x"', $stat['mtime'], $stat['size']);
    header('Content-Type: ' . $type);
    header('Cache-Control: no-cache');
    header('ETag: ' . $etag);
    header('Last-Modified: ' . gmdate('D, d M Y H:i:s', $stat['mtime']) . ' GMT');
    if (($_SERVER['HTTP_IF_NONE_MATCH'] ?? '') === $etag) {
        http_response_code(304);
        return true;
    }
    header('Content-Length: ' . $stat['size']);
    if ($_SERVER['REQUEST_METHOD'] !== 'HEAD') {
        fpassthru($handle);
    }
    fclose($handle);
    return true;
}

$path = rawurldecode(parse_url($_SERVER['REQUEST_URI'], PHP_URL_PATH) ?? '/');
if ($path === '/download.php') {
    require __DIR__ . '/download.php';
    return true;
}
if ($_SERVER['REQUEST_METHOD'] !== 'GET' && $_SERVER['REQUEST_METHOD'] !== 'HEAD') {
    return notFound();
}
$root = realpath((string) getenv('BRIGHTMOOR_RELEASE_ROOT'));
$file = $root === false ? null : releaseFile($root, $path);
if ($file === null) {
    return notFound();
}
return sendFile($file, $path === '/files.xml' ? 'text/xml' : 'application/x-bzip2');

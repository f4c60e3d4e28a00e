<?php
// Router for PHP's built-in web server (the local recipe, see serve-local.sh): "download.php" runs the
// batch script; files.xml and the objects are served from the release folder as static files; nothing
// else is answered.

$path = rawurldecode(parse_url($_SERVER['REQUEST_URI'], PHP_URL_PATH) ?? '/');
if ($path === '/download.php') {
    require __DIR__ . '/download.php';
    return true;
}
if ($path === '/files.xml' || str_ends_with($path, '.bz2')) {
    return false;  // the built-in server sends the file from the document root (the release folder)
}
http_response_code(404);
header('Content-Type: text/plain');
echo "Not found\n";
return true;

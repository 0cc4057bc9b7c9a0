---@meta
-- bridge.network.http: HTTP and HTTPS requests and downloads.

---HTTP and HTTPS requests and downloads, addressed by request ids (from 1, never reused). Nothing
---waits: requests go out and are answered while the game runs, and scripts poll their state.
---Only http and https are spoken, also along redirects (which are followed), and the peers of
---TLS connections are checked. A request is kept until it is released; releasing one still
---running cancels it. Unknown or released ids answer status 4 and 0 or "".
---Only in the windowed client's main game, and only when libcurl can be loaded: the headless
---server (`kvn -s`) and extra game instances have no `network.http` table.
---@class bridge.network.http
---Exists in: the windowed client's main game.
bridge.network.http = {}

---A request as `sendRequest` takes it.
---@class kvn.HttpRequest
---@field url string The address (anything but a string: "").
---@field method? integer 1 GET (the default), 2 HEAD, 3 POST, 4 PUT, 5 DELETE, 6 CONNECT,
---7 OPTIONS, 8 TRACE, 9 PATCH; other numbers send an empty method name.
---@field headers? table<string, string> Header names and values (numbers are taken as text). An
---empty value leaves out a header that would otherwise be sent. A name that is no HTTP token, or
---a value holding a line break or a zero byte, fails the whole request (status 4) unsent.
---@field fields? kvn.HttpField[] Form fields sent as the body, in order (none: no body). Elements
---1 to #fields are read: nil ones are skipped, others that are no table count as a field with an
---empty name and value.
---@field urlEncoded? boolean True: fields go URL-encoded (fields with an empty name or value are
---left out); otherwise as a multipart form.

---One form field of a request.
---@class kvn.HttpField
---@field key string The field's name (anything but a string: "").
---@field value string The field's bytes (anything but a string, numbers too: "").
---@field filename? string A file name, which makes the field a file upload (anything but a
---non-empty string: none).

---Sends a request.
---@param request kvn.HttpRequest The request.
---@return integer id The request id. Raises a Lua error when `request` is no table, or when its
---`fields` is a value without a length.
function bridge.network.http.sendRequest(request) end

---Downloads a URL (GET) into a file, which is created (or emptied) at once. Body bytes are written
---as they arrive, once per frame; when the status first reads 3 (done) the file holds every byte,
---and releasing the request closes it. A write that fails (a full disk, say) is logged, nothing
---more is written, and the status reads 4 (failed) from then on.
---
---When the path is empty or the file cannot be created (a missing folder, no write access), the
---call answers 0 at once (logged) and takes no id; the GET it had already queued, which the game
---cannot reach, is dropped at the next frame, before any of its answer is kept (the server may
---not see it at all).
---@param url string The address.
---@param path string File system path of the file.
---@return integer id The request id, or 0 (logged) when the path is empty or the file cannot be
---created.
function bridge.network.http.download(url, path) end

---Forgets a request: a running one is cancelled, a download's file closed.
---@param id integer The request.
function bridge.network.http.release(id) end

---Tells a header of the responses received so far: along redirects every response's headers are
---kept, and for a name that came more than once (in one response or in several) the first value
---wins. A header line with nothing after its colon is not kept.
---@param id integer The request.
---@param name string The header name, compared byte for byte.
---@return string value "" when absent.
function bridge.network.http.getHeader(id, name) end

---Takes the body bytes that arrived since the last call. A download's bytes go to its file and
---never come here.
---@param id integer The request.
---@return string bytes "" when nothing new arrived.
function bridge.network.http.pollData(id) end

---Tells how far a request has come.
---@param id integer The request.
---@return integer status 0 waiting, 1 receiving headers, 2 receiving the body, 3 done (whatever
---the response code), 4 failed (and unknown ids).
function bridge.network.http.getStatus(id) end

---Tells the HTTP response code of the latest response.
---@param id integer The request.
---@return integer code 0 before the first header line and for unknown ids.
function bridge.network.http.getResponseCode(id) end

---Tells the size of the body: the "Content-Length" of the latest response (after redirects, the
---final one) when it announced one, else the bytes received so far.
---@param id integer The request.
---@return integer bytes 0 for unknown ids.
function bridge.network.http.getTotalBytes(id) end

---Tells how many body bytes have arrived since the start (taking them does not lower it).
---@param id integer The request.
---@return integer bytes 0 for unknown ids.
function bridge.network.http.getReceivedBytes(id) end

---Tells how many bytes the request has to upload.
---@param id integer The request.
---@return integer bytes 0 for unknown ids.
function bridge.network.http.getUploadableBytes(id) end

---Tells how many bytes the request has uploaded so far.
---@param id integer The request.
---@return integer bytes 0 for unknown ids.
function bridge.network.http.getUploadedBytes(id) end
